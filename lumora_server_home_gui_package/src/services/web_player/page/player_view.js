// The player: how a video is played (as it is, repackaged, or not here), resuming, sound tracks and
// subtitles, messages for what cannot play, and telling the server what plays.
import { conn, envelope, room, send } from "./connection.js";
import { redraw, setActive } from "./list.js";
import { list, shownIndexOf } from "./list_order.js";
import { canPlay, lengthOf, sizeOf } from "./list_rows.js";
import { media, ui } from "./page.js";
import { setLinks, showLinks } from "./player_links.js";
import { forgetPosition, rememberPosition, savedPosition } from "./positions.js";
import { loadStream, showTime } from "./stream_controls.js";
import { clockText } from "./texts.js";

export const player = {
  item: null,
  url: "", // the video link, for the browser and for other apps
  mode: "direct", // "direct": the file through the link; "stream": repackaged by the server
  streamStart: 0, // where the current stream begins in the film, in seconds
  duration: 0, // the film's length, as its details or its stream say
  audio: 0, // the sound track chosen
  subtitles: new Map(), // id -> text track offered by the server
  subtitle: "", // the one shown
  burn: -1, // the picture subtitle track ("track-N") the server burns into a converted picture
  attempt: 0, // the latest stream asked for; answers to older ones are dropped
  seekTimer: 0,
  dragging: false,
  playSocket: null, // the session told that this video plays
  lastSave: 0,
  pendingSeek: -1,
  failed: false,
  libraryScroll: 0,
  onRoom() {},
};

export function sendControl(action, item) {
  send(envelope("controlVideoFile", { action, file: item.file }));
}

export function urlOf(item) {
  return room.link ? room.link + encodeURIComponent(item.name) : "";
}


export function showNotice(text, hint, offerTry) {
  ui.noticeText.textContent = text;
  ui.noticeHint.textContent = hint;
  ui.tryAnyway.hidden = !offerTry;
  ui.notice.hidden = false;
  ui.resume.hidden = true;
}

export function hideNotice() {
  ui.notice.hidden = true;
}

export function cannotPlay(text, offerTry) {
  player.failed = true;
  ui.video.pause();
  ui.stage.classList.add("no-video");
  ui.fullscreen.hidden = true;
  showNotice(text, "Open it in a video player app such as VLC with the link below, or download it.", offerTry);
  showLinks(true);
  tellStopped();
}

export function tellPlaying() {
  if (conn.socket && player.playSocket !== conn.socket) {
    sendControl("play", player.item);
    player.playSocket = conn.socket;
  }
}

export function tellStopped() {
  if (conn.socket && player.playSocket === conn.socket) sendControl("stop", player.item);
  player.playSocket = null;
}

// Where the film is, in its own seconds: a repackaged stream starts at `streamStart`.
export function position() {
  return player.mode === "stream" ? player.streamStart + ui.video.currentTime : ui.video.currentTime;
}
export function lengthOfFilm() {
  return player.mode === "stream" ? player.duration : ui.video.duration;
}

export function startPlaying(autoplay) {
  tellPlaying();
  if (autoplay) {
    const started = ui.video.play();
    if (started) started.catch(() => { /* no gesture yet: the controls are there */ });
  }
}

export function loadVideo(startAt, autoplay) {
  player.failed = false;
  ui.stage.classList.remove("no-video");
  ui.fullscreen.hidden = false;
  hideNotice();
  // A stream's own clock starts at 0: its controls are the page's, with the film's clock.
  ui.video.controls = player.mode !== "stream";
  ui.stage.classList.toggle("streaming", player.mode === "stream");
  if (player.mode === "stream") {
    loadStream(startAt, autoplay);
    return;
  }
  const loaded = ui.video.getAttribute("src") === player.url && !ui.video.error && ui.video.readyState > 0;
  if (loaded) {
    player.pendingSeek = -1;
    if (startAt > 0) ui.video.currentTime = startAt;
  } else {
    player.pendingSeek = startAt > 0 ? startAt : -1;
    ui.video.src = player.url;
  }
  showSubtitles();
  startPlaying(autoplay);
}


export function describePlayerItem() {
  const item = player.item;
  const details = media.get(item.name);
  const length = lengthOf(item);
  ui.size.textContent = [length, sizeOf(item)].filter(Boolean).join(" · ");
  ui.details.textContent = media.summary(details);
  ui.details.hidden = !ui.details.textContent;
  const sounds = details && details.state === "ready" && Array.isArray(details.audio) ? details.audio : [];
  if (sounds.length > 1 && ui.audioTrack.options.length !== sounds.length) {
    ui.audioTrack.replaceChildren(...sounds.map((track, index) => new Option(media.audioText(track, index), String(index))));
    ui.audioTrack.value = String(player.audio);
  }
  ui.audioChoice.hidden = sounds.length < 2 || player.failed;
}

// The subtitle tracks the server offers for the video: text ones can be shown, picture ones are
// listed as not shown.
export async function listSubtitles(item) {
  const tracks = await media.subtitleTracks(item.name);
  if (player.item !== item) return;
  player.subtitles = new Map();
  const options = [new Option("Off", "")];
  for (const track of tracks) {
    const name = track.label || media.languageText(track) || track.id;
    const usable = track.text && typeof track.url === "string" && track.url.startsWith("/subtitles/");
    // Pictures a page cannot show; the server can burn a film's own into a converted picture.
    const burnable = !track.text && track.source === "embedded" && /^track-\d+$/.test(track.id);
    const option = new Option(usable || burnable || track.label ? name : `${name} (picture subtitles, not shown)`,
      usable ? track.id : burnable ? `burn:${track.id.slice(6)}` : "");
    option.disabled = !usable && !burnable;
    options.push(option);
    if (usable) player.subtitles.set(track.id, track);
  }
  ui.subtitleTrack.replaceChildren(...options);
  ui.subtitleTrack.value = player.subtitles.has(player.subtitle) ? player.subtitle
    : player.burn >= 0 ? `burn:${player.burn}` : "";
  ui.subtitleChoice.hidden = tracks.length === 0;
  showSubtitles();
}

// A stream's cues are moved back by its start, so they match its own clock.
export function showSubtitles() {
  for (const old of ui.video.querySelectorAll("track")) old.remove();
  const track = player.subtitles.get(player.subtitle);
  if (!track || !ui.video.getAttribute("src")) return;
  const element = document.createElement("track");
  element.kind = "subtitles";
  element.label = track.label || track.id;
  if (/^[a-z]{2,3}$/i.test(track.language || "")) element.srclang = track.language;
  element.src = player.mode === "stream" ? `${track.url}?start=${player.streamStart.toFixed(3)}` : track.url;
  element.default = true;
  ui.video.append(element);
  element.track.mode = "showing";
}

// How to play it: as it is, repackaged by the server, or not here at all. Decided from the
// file's details when the server has read them, else from its name.
export async function choosePlayback(item) {
  let details = media.get(item.name);
  if (!details || details.state === "pending") details = await media.fetchOne(item.name);
  if (player.item !== item) return null;
  const plan = media.plan(details, ui.video, player.audio);
  if (plan) return plan;
  return canPlay(item) ? { how: "direct" } : { how: "none", text: "This browser cannot play this kind of file.", guess: true };
}

export async function openPlayer(item, byHand) {
  if (!item) return;
  player.libraryScroll = window.scrollY;
  player.item = item;
  player.url = urlOf(item);
  player.playSocket = null;
  player.failed = false;
  player.mode = "direct";
  player.audio = 0;
  player.burn = -1;
  player.streamStart = 0;
  player.subtitles = new Map();
  const details = media.get(item.name);
  player.duration = details && details.duration > 0 ? details.duration : 0;
  ui.title.textContent = item.name;
  ui.audioTrack.replaceChildren();
  describePlayerItem();
  ui.timeline.hidden = true;
  ui.subtitleChoice.hidden = true;
  setLinks(player.url);
  showLinks(false);
  ui.library.hidden = true;
  ui.player.hidden = false;
  window.scrollTo(0, 0);
  const state = { player: item.name };
  const hash = `#play=${encodeURIComponent(item.name)}`;
  if (history.state && history.state.player) history.replaceState(state, "", hash);
  else history.pushState(state, "", hash);

  ui.video.removeAttribute("src");
  ui.video.load();
  if (!player.url) {
    cannotPlay("The server has not given a link to its videos yet.", false);
    return;
  }
  const plan = await choosePlayback(item);
  if (!plan || player.item !== item) return;
  describePlayerItem();
  if (plan.how === "none") {
    cannotPlay(plan.text, plan.guess);
    ui.copyLink.focus({ preventScroll: true }); // the title and the message stay in view
    return;
  }
  player.mode = plan.how;
  ui.video.controls = player.mode !== "stream";
  listSubtitles(item);
  const position = savedPosition(item);
  if (position > 0) {
    player.failed = false;
    ui.stage.classList.remove("no-video");
    ui.fullscreen.hidden = false;
    hideNotice();
    if (player.mode === "direct") {
      ui.video.src = player.url;
      ui.video.preload = "metadata";
    }
    ui.resumeButton.textContent = `Resume from ${clockText(position)}`;
    ui.resume.hidden = false;
    ui.resumeButton.focus();
  } else {
    ui.resume.hidden = true;
    loadVideo(0, true);
    ui.video.focus();
  }
}

export function closePlayer() {
  if (!player.item) return;
  savePosition(true);
  tellStopped();
  const name = player.item.name;
  player.item = null;
  player.attempt++;
  clearTimeout(player.seekTimer);
  ui.video.pause();
  for (const old of ui.video.querySelectorAll("track")) old.remove();
  // Ending the request ends the server's work for it (a repackaged stream above all).
  ui.video.removeAttribute("src");
  ui.video.load();
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  ui.player.hidden = true;
  ui.resume.hidden = true;
  ui.timeline.hidden = true;
  hideNotice();
  ui.library.hidden = false;
  window.scrollTo(0, player.libraryScroll);
  redraw(); // the row may now offer to resume
  const index = shownIndexOf(name);
  setActive(index >= 0 ? index : list.active, true);
}

export function leavePlayer() {
  if (history.state && history.state.player) history.back(); // popstate closes it
  else closePlayer();
}
window.addEventListener("popstate", () => {
  if (!(history.state && history.state.player)) closePlayer();
});

export function savePosition(force) {
  const item = player.item;
  if (!item || player.failed || !ui.resume.hidden || player.pendingSeek > 0) return;
  const now = Date.now();
  if (!force && now - player.lastSave < 2000) return;
  player.lastSave = now;
  if (ui.video.readyState > 0) rememberPosition(item, position(), lengthOfFilm());
}

ui.resumeButton.addEventListener("click", () => {
  const at = savedPosition(player.item);
  ui.resume.hidden = true;
  loadVideo(at, true);
  ui.video.focus();
});
ui.restartButton.addEventListener("click", () => {
  ui.resume.hidden = true;
  forgetPosition(player.item);
  loadVideo(0, true);
  ui.video.focus();
});
ui.tryAnyway.addEventListener("click", () => {
  showLinks(false);
  player.mode = "direct";
  loadVideo(0, true);
  ui.video.focus();
});

ui.audioTrack.addEventListener("change", () => {
  const at = position();
  player.audio = Number(ui.audioTrack.value) || 0;
  // Only the first sound track plays from the file itself; any other comes repackaged.
  const plan = media.plan(media.get(player.item.name), ui.video, player.audio);
  if (plan && plan.how !== "none") player.mode = plan.how;
  loadVideo(at, !ui.video.paused);
});
ui.subtitleTrack.addEventListener("change", () => {
  const value = ui.subtitleTrack.value;
  const burn = value.startsWith("burn:") ? Number(value.slice(5)) : -1;
  player.subtitle = burn >= 0 ? "" : value;
  if (burn !== player.burn) {
    // Burnt-in subtitles come with a new, converted stream from the same place.
    const at = position();
    player.burn = burn;
    player.mode = "stream";
    loadVideo(at, !ui.video.paused);
    return;
  }
  showSubtitles();
});

ui.video.addEventListener("loadedmetadata", () => {
  if (!player.item) return;
  // A container the browser opens but whose picture it cannot decode plays as sound over black.
  if (ui.video.videoWidth === 0 && ui.video.videoHeight === 0) {
    cannotPlay("This browser can play the sound of this video but not its picture.", false);
    return;
  }
  if (player.mode === "direct" && player.pendingSeek > 0 && ui.resume.hidden) {
    ui.video.currentTime = player.pendingSeek;
    player.pendingSeek = -1;
  }
});
ui.video.addEventListener("error", () => {
  if (!player.item || !ui.video.getAttribute("src")) return;
  const error = ui.video.error;
  if (conn.state !== "connected" || (error && error.code === MediaError.MEDIA_ERR_NETWORK)) {
    player.pendingSeek = player.pendingSeek > 0 ? player.pendingSeek : position();
    showNotice("The connection to the server was lost.", "Playback goes on when the server is back.", false);
    return;
  }
  cannotPlay("This browser cannot play this video.", false);
});
ui.video.addEventListener("timeupdate", () => {
  if (player.pendingSeek < 0) showTime(position());
  savePosition(false);
});
ui.video.addEventListener("pause", () => savePosition(true));
ui.video.addEventListener("seeked", () => savePosition(true));
ui.video.addEventListener("ended", () => {
  if (player.item) forgetPosition(player.item);
});
window.addEventListener("pagehide", () => savePosition(true));

// A restarted server may serve its files from a new link: carry on from the same place.
player.onRoom = () => {
  if (!player.item) return;
  const fresh = list.all.find((item) => item.name === player.item.name && item.size === player.item.size);
  if (!fresh) return;
  player.item = fresh;
  const url = urlOf(fresh);
  if (url === player.url) {
    if (!ui.notice.hidden && !player.failed) loadVideo(player.pendingSeek, true);
    else if (!player.failed && ui.resume.hidden) tellPlaying();
    return;
  }
  player.url = url;
  setLinks(url);
  if (player.failed || !ui.resume.hidden) return;
  const wasPlaying = !ui.video.paused || !ui.notice.hidden;
  const at = player.pendingSeek > 0 ? player.pendingSeek : position();
  ui.video.removeAttribute("src");
  loadVideo(at, wasPlaying);
};

ui.back.addEventListener("click", leavePlayer);
ui.showLinks.addEventListener("click", () => showLinks(ui.links.hidden));
ui.fullscreen.addEventListener("click", toggleFullscreen);
export function toggleFullscreen() {
  const target = player.mode === "stream" ? ui.stage : ui.video;
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else if (target.requestFullscreen) {
    target.requestFullscreen().catch(() => {});
  } else if (ui.video.webkitEnterFullscreen) {
    ui.video.webkitEnterFullscreen(); // iPhone
  }
}
