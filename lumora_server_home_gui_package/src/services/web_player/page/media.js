// What the server knows of each video beyond its name and size (length, picture, tracks), and how
// this browser can play it: as it is, repackaged or converted by the server, or not at all. Read from the web
// port's own routes (/media, /stream, /subtitles), never from the room.
"use strict";

window.lumoraMedia = (() => {
  // A video is named by its path relative to the folder; each segment is encoded, '/' kept.
  const encode = (path) => String(path).split("/").map(encodeURIComponent).join("/");
  const known = new Map(); // relative path -> details, as /media/details gives them
  const listeners = new Set();
  let version = 0; // grows with every change of `known`, so rows know when to refill
  let fetching = null;
  let again = 0;
  const POLL = 2000; // ms between looks while details are still being read

  async function getJson(url) {
    try {
      const answer = await fetch(url, { cache: "no-store" });
      return answer.ok ? await answer.json() : null;
    } catch {
      return null; // an older server, or none: the page plays without details
    }
  }

  // Read and compared in a worker where there is one (details_worker.js), so a large library's
  // megabytes of details never hold up the page; the changes arrive in small batches.
  let worker = null;
  let settle = null; // ends the refresh in flight
  try {
    worker = new Worker("/details_worker.js");
    worker.onmessage = ({ data }) => {
      for (const name of data.gone || []) known.delete(name);
      for (const [name, details] of data.changed || []) known.set(name, details);
      if ((data.changed && data.changed.length) || (data.gone && data.gone.length)) changed();
      if (data.done && settle) settle(data.ok ? data.pending : -1);
    };
    worker.onerror = () => {
      worker = null; // read on the page from now on, this time too
      if (settle) settle(null);
    };
  } catch {
    worker = null;
  }

  function changed() {
    version++;
    for (const listener of listeners) listener();
  }

  // On the page itself: the whole answer replaces what was known.
  async function readHere() {
    const all = await getJson("/media/details");
    if (!all || typeof all.videos !== "object" || !all.videos) return -1;
    known.clear();
    for (const [name, details] of Object.entries(all.videos)) {
      if (details && typeof details === "object") known.set(name, details);
    }
    changed();
    return Number(all.pending) || 0;
  }

  // Every listed video's details; looked at again while some are still being read.
  function refresh() {
    clearTimeout(again);
    if (fetching) return fetching;
    fetching = (async () => {
      let pending = worker
        ? await new Promise((resolve) => {
          settle = resolve;
          worker.postMessage("refresh");
        })
        : null;
      settle = null;
      if (pending === null) pending = await readHere();
      fetching = null;
      // A large library being read is looked at less often; a hidden page not at all (its next
      // room, when it is shown again, looks again).
      if (pending > 0 && !document.hidden) again = setTimeout(refresh, pending > 500 ? 5 * POLL : POLL);
    })();
    return fetching;
  }

  // One video's details, fresh from the server (a player about to decide how to play it).
  async function fetchOne(name) {
    const details = await getJson(`/media/details/${encode(name)}`);
    if (details && typeof details === "object") {
      known.set(name, details);
      version++;
    }
    return known.get(name) || null;
  }

  async function subtitleTracks(name) {
    const answer = await getJson(`/subtitles/${encode(name)}`);
    return answer && Array.isArray(answer.tracks) ? answer.tracks.filter((t) => t && typeof t === "object") : [];
  }

  // ---------------------------------------------------------------- what the browser plays

  // Codec names as FFmpeg gives them, as MP4/WebM codec strings and as people read them.
  const VIDEO = {
    h264: ["avc1.640028", "H.264"], hevc: ["hvc1.1.6.L120.90", "HEVC"], av1: ["av01.0.08M.08", "AV1"],
    vp9: ["vp09.00.40.08", "VP9"], vp8: ["vp8", "VP8"], mpeg4: ["mp4v.20.9", "MPEG-4"],
    mpeg2video: ["mp4v.61", "MPEG-2"], mpeg1video: ["mp4v.6b", "MPEG-1"], msmpeg4v3: ["", "DivX 3"],
    wmv3: ["", "WMV"], vc1: ["", "VC-1"], theora: ["theora", "Theora"],
  };
  const AUDIO = {
    aac: ["mp4a.40.2", "AAC"], mp3: ["mp4a.6b", "MP3"], opus: ["opus", "Opus"], vorbis: ["vorbis", "Vorbis"],
    flac: ["flac", "FLAC"], ac3: ["ac-3", "AC-3"], eac3: ["ec-3", "E-AC-3"], dts: ["", "DTS"],
    truehd: ["", "TrueHD"], pcm_s16le: ["", "PCM"], mp2: ["", "MP2"], alac: ["alac", "ALAC"],
  };
  const WEBM_CODECS = new Set(["vp8", "vp9", "av1", "opus", "vorbis"]);

  const label = (table, codec) => (table[codec] ? table[codec][1] : String(codec || "?").toUpperCase());

  function can(video, type) {
    if (video.canPlayType(type) !== "") return true;
    // Some browsers (Chrome with a hardware HEVC decoder) say so only to Media Source queries.
    try {
      return Boolean(window.MediaSource && MediaSource.isTypeSupported(type));
    } catch {
      return false;
    }
  }

  // The MP4 codec strings a picture goes by: its profile and bit depth decide whether a browser
  // decodes it (no browser decodes H.264 High 10, few decode HEVC Main 10).
  function pictureCodecs(picture) {
    const profile = String(picture.profile || "");
    if (picture.codec === "h264") {
      const id = /High 10/.test(profile) ? "6e" : /4:2:2/.test(profile) ? "7a" : /4:4:4/.test(profile) ? "f4"
        : /Baseline/.test(profile) ? "42" : profile === "Main" ? "4d" : "64";
      return [`avc1.${id}0028`];
    }
    if (picture.codec === "hevc") {
      const tier = /Main 10/.test(profile) ? "2.4" : /Rext/.test(profile) ? "4.10" : "1.6";
      return [`hvc1.${tier}.L120.90`, `hev1.${tier}.L120.90`];
    }
    const known = VIDEO[picture.codec] ? VIDEO[picture.codec][0] : "";
    return known ? [known] : [];
  }

  // How to play a video whose details are known, with its `audio`-th sound track:
  //   {how: "direct"}  the file as it is, through the video link
  //   {how: "stream"}  repackaged by the server (picture copied, sound made AAC where needed)
  //   {how: "stream", convert: true}  the picture converted by the server, which this browser
  //                    cannot decode (never done for a picture it can)
  //   {how: "none", text}  the picture cannot be decoded here at all
  //   null  nothing to go by (details unknown): the caller guesses from the name
  function plan(details, video, audio = 0) {
    if (!details || details.state !== "ready" || !details.video) return null;
    const picture = details.video.codec;
    const sounds = Array.isArray(details.audio) ? details.audio : [];
    const sound = sounds[audio] || sounds[0];
    const candidates = pictureCodecs(details.video);
    const v = candidates.find((codec) => can(video, `video/mp4; codecs="${codec}"`))
      || (WEBM_CODECS.has(picture) && can(video, `video/webm; codecs="${candidates[0]}"`) ? candidates[0] : "");
    if (!v) {
      // The server read the picture, so its FFmpeg can convert it.
      if (picture) return { how: "stream", convert: true };
      return { how: "none", text: `This browser cannot show the picture of this video (${label(VIDEO, picture)}).` };
    }
    const container = String(details.container || "");
    const a = sound && AUDIO[sound.codec] ? AUDIO[sound.codec][0] : "";
    const codecs = sound ? (a ? `${v}, ${a}` : "") : v;
    let direct = false;
    if (codecs && audio === 0) {
      if (/(^|,)mp4(,|$)|(^|,)mov(,|$)/.test(container)) {
        direct = can(video, `video/mp4; codecs="${codecs}"`);
      } else if (/webm/.test(container) && WEBM_CODECS.has(picture) && (!sound || WEBM_CODECS.has(sound.codec))) {
        direct = can(video, `video/webm; codecs="${codecs}"`);
      }
    }
    return { how: direct ? "direct" : "stream" };
  }

  // `conversion`, for a picture the server converts: {height, ticket, burn} (burn optional).
  function streamUrl(name, start, audio, conversion) {
    let url = `/stream/${encode(name)}?start=${Math.max(0, start).toFixed(3)}&audio=${audio}`;
    if (conversion) {
      url += `&mode=convert&height=${conversion.height}&ticket=${encode(conversion.ticket)}`;
      if (conversion.burn >= 0) url += `&burn=${conversion.burn}`;
    }
    return url;
  }

  // Where a stream from `start` really begins (the key frame before it) and the film's length;
  // for a conversion the server may be busy with as many as it can (`busy`: how many).
  async function streamStart(name, start, audio, conversion) {
    try {
      const answer = await fetch(streamUrl(name, start, audio, conversion), { method: "HEAD", cache: "no-store" });
      if (!answer.ok) {
        const busy = answer.status === 503 && answer.headers.get("X-Stream-Conversion") === "busy"
          ? Number(answer.headers.get("X-Stream-Conversions")) || 1 : 0;
        return { ok: false, status: answer.status, busy, retryAfter: Number(answer.headers.get("Retry-After")) || 5 };
      }
      const begins = Number.parseFloat(answer.headers.get("X-Stream-Start"));
      const length = Number.parseFloat(answer.headers.get("X-Stream-Duration"));
      return { ok: true, start: Number.isFinite(begins) ? begins : start, duration: Number.isFinite(length) ? length : 0 };
    } catch {
      return { ok: false, status: 0 };
    }
  }

  // How the conversion a ticket names keeps up: {state, height, speed, stepDown} (/conversions).
  const conversionState = (ticket) => getJson(`/conversions/${encode(ticket)}`);

  // ---------------------------------------------------------------- texts

  function channelsText(channels) {
    return channels === 1 ? "mono" : channels === 2 ? "stereo" : channels === 6 ? "5.1" : channels === 8 ? "7.1"
      : channels > 0 ? `${channels} ch` : "";
  }

  function languageText(track) {
    const parts = [track.title, track.language].filter(Boolean);
    return parts.join(", ");
  }

  function audioText(track, index) {
    const extra = [channelsText(track.channels), languageText(track)].filter(Boolean).join(", ");
    return `${index + 1}: ${label(AUDIO, track.codec)}${extra ? ` (${extra})` : ""}`;
  }

  // "1920×1080 H.264 · AC-3 5.1 (eng)": what the player's page says under the title.
  function summary(details) {
    if (!details || details.state !== "ready") return "";
    const parts = [];
    if (details.video) {
      const { width, height, codec } = details.video;
      parts.push(`${width > 0 && height > 0 ? `${width}×${height} ` : ""}${label(VIDEO, codec)}`);
    }
    const sounds = Array.isArray(details.audio) ? details.audio : [];
    if (sounds.length === 1) {
      const extra = [channelsText(sounds[0].channels), sounds[0].language].filter(Boolean).join(" ");
      parts.push(`${label(AUDIO, sounds[0].codec)}${extra ? ` ${extra}` : ""}`);
    } else if (sounds.length > 1) {
      parts.push(`${sounds.length} sound tracks`);
    }
    return parts.join(" · ");
  }

  return {
    refresh, fetchOne, subtitleTracks, plan, streamUrl, streamStart, conversionState, summary, audioText, languageText,
    get: (name) => known.get(name) || null,
    get version() { return version; },
    listen: (listener) => listeners.add(listener),
  };
})();
