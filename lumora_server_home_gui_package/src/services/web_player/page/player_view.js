// The player: how a video is played (as it is, repackaged, converted, or not here), resuming, sound
// tracks and subtitles, messages for what cannot play, and telling the server what plays.
import { titleOfItem } from "./list_order.js";
import { canPlay, lengthOf, sizeOf } from "./list_rows.js";
import { media, store, ui } from "./page.js";
import {
  cannotPlay, hideNotice, lengthOfFilm, linkOf, position, showNotice, showSubtitles, startPlaying, tellPlaying,
  tellStopped, urlOf,
} from "./playback.js";
import { closeMenu, loadStream, openMenu, showTime } from "./player_controls.js";
import { setLinks, showLinks } from "./player_links.js";
import { loadPositions, markWatched, progressOf, rememberPosition, savedPosition } from "./positions.js";
import { conn, emit, library, on, player } from "./state.js";
import { clockText } from "./texts.js";
import { cancelNext, offerNext } from "./up_next.js";

// The sound-track and subtitle languages a person picked, preferred for the next video.
const AUDIO_LANGUAGE_KEY = "lumora.audioLanguage";
const SUBTITLE_LANGUAGE_KEY = "lumora.subtitleLanguage"; // a language, or "off"
// "und" (undetermined) names no language worth preferring.
const known = (language) => typeof language === "string" && language !== "" && language !== "und";

export function loadVideo(startAt, autoplay) {
  player.failed = false;
  ui.stage.classList.remove("no-video");
  ui.timeline.hidden = false;
  hideNotice();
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
  const details = media.get(item.path);
  const length = lengthOf(item);
  ui.size.textContent = [item.folder ? item.folder.replaceAll("/", " › ") : "", length, sizeOf(item)]
    .filter(Boolean).join(" · ");
  ui.details.textContent = media.summary(details);
  ui.details.hidden = !ui.details.textContent;
  if (!ui.details.hidden) ui.details.textContent = ` · ${ui.details.textContent}`;
  ui.audioChoice.hidden = soundsOf(details).length < 2 || player.failed;
}

const soundsOf = (details) => (details && details.state === "ready" && Array.isArray(details.audio)
  ? details.audio : []);

// The first sound track in the language last picked, else the file's first.
function preferredAudio(details) {
  const language = store.get(AUDIO_LANGUAGE_KEY);
  const at = language ? soundsOf(details).findIndex((track) => track.language === language) : -1;
  return at > 0 ? at : 0;
}

ui.audioChoice.addEventListener("click", () => {
  const sounds = soundsOf(media.get(player.item.path));
  openMenu(ui.audioChoice, sounds.map((track, index) => ({
    label: media.audioText(track, index), value: index, checked: index === player.audio,
  })), (index) => {
    if (index === player.audio) return;
    if (known(sounds[index].language)) store.set(AUDIO_LANGUAGE_KEY, sounds[index].language);
    const at = player.pendingSeek >= 0 && player.mode === "stream" ? player.pendingSeek : position();
    player.audio = index;
    // Only the first sound track plays from the file itself; any other comes repackaged.
    const plan = media.plan(media.get(player.item.path), ui.video, player.audio);
    if (plan && plan.how !== "none") player.mode = plan.how;
    loadVideo(at, !ui.video.paused);
  });
});

// The subtitle tracks the server offers for the video: text ones can be shown, the film's own
// picture ones burnt into a converted picture by the server, others are listed as not shown.
export async function listSubtitles(item) {
  const tracks = await media.subtitleTracks(item.path);
  if (player.item !== item) return;
  player.subtitles = new Map();
  player.subtitleEntries = [{ label: "Off", value: "" }];
  for (const track of tracks) {
    const name = track.label || media.languageText(track) || track.id;
    const usable = track.text && typeof track.url === "string" && track.url.startsWith("/subtitles/");
    const burnable = !track.text && track.source === "embedded" && /^track-\d+$/.test(track.id);
    // The server's label already says when a track is pictures.
    player.subtitleEntries.push({
      label: usable || burnable || track.label ? name : `${name} (picture subtitles, not shown)`,
      value: usable ? track.id : burnable ? `burn:${track.id.slice(6)}` : "", disabled: !usable && !burnable,
    });
    if (usable) player.subtitles.set(track.id, track);
  }
  const language = store.get(SUBTITLE_LANGUAGE_KEY);
  const preferred = language && language !== "off"
    ? [...player.subtitles.values()].find((track) => track.language === language) : null;
  player.subtitle = preferred ? preferred.id : "";
  ui.subtitleChoice.hidden = tracks.length === 0;
  showSubtitles();
}

ui.subtitleChoice.addEventListener("click", () => {
  const chosen = player.burn >= 0 ? `burn:${player.burn}` : player.subtitle;
  openMenu(ui.subtitleChoice, player.subtitleEntries.map((entry) => ({
    ...entry, checked: !entry.disabled && entry.value === chosen,
  })), (id) => {
    const burn = id.startsWith("burn:") ? Number(id.slice(5)) : -1;
    player.subtitle = burn >= 0 ? "" : id;
    const track = player.subtitles.get(player.subtitle);
    if (!track && burn < 0) store.set(SUBTITLE_LANGUAGE_KEY, "off");
    else if (track && known(track.language)) store.set(SUBTITLE_LANGUAGE_KEY, track.language);
    if (burn !== player.burn) {
      // Burnt-in subtitles come with a new, converted stream from the same place; leaving them
      // goes back to the stream the film had.
      const at = player.pendingSeek >= 0 && player.mode === "stream" ? player.pendingSeek : position();
      player.burn = burn;
      const plan = media.plan(media.get(player.item.path), ui.video, player.audio);
      player.mode = burn >= 0 ? "stream" : plan && plan.how !== "none" ? plan.how : player.mode;
      loadVideo(at, !ui.video.paused);
      return;
    }
    showSubtitles();
  });
});

// How to play it: as it is, repackaged or converted by the server, or not here at all. Decided from the
// file's details when the server has read them, else from its name.
export async function choosePlayback(item) {
  let details = media.get(item.path);
  if (!details || details.state === "pending") details = await media.fetchOne(item.path);
  if (player.item !== item) return null;
  player.audio = preferredAudio(details);
  const plan = media.plan(details, ui.video, player.audio);
  if (plan) return plan;
  return canPlay(item) ? { how: "direct" }
    : { how: "none", text: "This browser cannot play this kind of file.", guess: true };
}

export async function openPlayer(item, byHand) {
  if (!item) return;
  cancelNext();
  closeMenu(false);
  if (ui.player.hidden) player.libraryScroll = window.scrollY;
  player.item = item;
  player.url = urlOf(item);
  player.playSocket = null;
  player.failed = false;
  player.mode = "direct";
  player.audio = 0;
  player.burn = -1;
  player.streamStart = 0;
  player.subtitles = new Map();
  player.subtitleEntries = [];
  const details = media.get(item.path);
  player.duration = details && details.duration > 0 ? details.duration : 0;
  ui.title.textContent = titleOfItem(item);
  ui.title.title = item.name;
  describePlayerItem();
  ui.timeline.hidden = false;
  ui.subtitleChoice.hidden = true;
  showTime(0);
  setLinks(linkOf(item));
  showLinks(false);
  ui.library.hidden = true;
  ui.player.hidden = false;
  document.body.classList.add("watching");
  window.scrollTo(0, 0);
  const state = { player: item.path };
  const hash = `#play=${encodeURIComponent(item.path)}`;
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
  listSubtitles(item);
  await loadPositions(); // another screen may have moved it since
  if (player.item !== item) return;
  showWatched();
  const position = savedPosition(item);
  if (position > 0) {
    player.failed = false;
    ui.stage.classList.remove("no-video");
    ui.timeline.hidden = false;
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
    ui.playPause.focus();
  }
}

export function closePlayer() {
  if (!player.item) return;
  savePosition(true);
  tellStopped();
  const path = player.item.path;
  cancelNext();
  closeMenu(false);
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
  document.body.classList.remove("watching");
  ui.resume.hidden = true;
  hideNotice();
  ui.library.hidden = false;
  window.scrollTo(0, player.libraryScroll);
  emit("closed", path);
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
  ui.playPause.focus();
});
ui.restartButton.addEventListener("click", () => {
  ui.resume.hidden = true;
  loadVideo(0, true);
  ui.playPause.focus();
});
ui.tryAnyway.addEventListener("click", () => {
  showLinks(false);
  player.mode = "direct";
  loadVideo(0, true);
  ui.playPause.focus();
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
  if (player.pendingSeek < 0) showTime(position());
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
// The server ends a stream its viewer has taken nothing from for long (a player paused for
// minutes): the film then seems to end early. Carry on from the same place instead, before it is
// taken for watched.
ui.video.addEventListener("ended", (event) => {
  if (player.mode !== "stream" || !player.item || !(player.duration > 0)) return;
  const at = position();
  if (at >= player.duration - 2) return;
  event.stopImmediatePropagation();
  loadVideo(at, true);
});
ui.video.addEventListener("ended", () => {
  if (!player.item) return;
  markWatched(player.item, true);
  offerNext(player.item, (next) => openPlayer(next, false));
});
window.addEventListener("pagehide", () => savePosition(true));

// Watched or not, by hand: the button says what pressing it does.
function showWatched() {
  const known = progressOf(player.item);
  const watched = Boolean(known && known.watched);
  ui.watchedToggle.textContent = watched ? "Mark as not watched" : "Mark as watched";
  ui.watchedToggle.setAttribute("aria-pressed", String(watched));
}
ui.watchedToggle.addEventListener("click", async () => {
  const item = player.item;
  if (!item) return;
  const known = progressOf(item);
  await markWatched(item, !(known && known.watched));
  if (player.item === item) showWatched();
});
on("progress", () => {
  if (player.item) showWatched();
});

// A restarted server may serve its files from a new link: carry on from the same place.
on("listed", () => {
  if (!player.item) return;
  const { path, size } = player.item;
  const fresh = [library.roomItems, library.folderItems, library.tree || []]
    .map((items) => items.find((item) => item.path === path && item.size === size)).find(Boolean);
  if (!fresh) return;
  player.item = fresh;
  const url = urlOf(fresh);
  // Opened before the room brought the video link (the library's list can come first): now it plays.
  if (!player.url && url) {
    openPlayer(fresh, false);
    return;
  }
  if (url === player.url) {
    if (!ui.notice.hidden && !player.failed) loadVideo(player.pendingSeek, true);
    else if (!player.failed && ui.resume.hidden) tellPlaying();
    return;
  }
  player.url = url;
  setLinks(linkOf(fresh));
  if (player.failed || !ui.resume.hidden) return;
  const wasPlaying = !ui.video.paused || !ui.notice.hidden;
  const at = player.pendingSeek > 0 ? player.pendingSeek : position();
  ui.video.removeAttribute("src");
  loadVideo(at, wasPlaying);
});

on("open", openPlayer);
media.listen(() => {
  if (player.item) describePlayerItem();
});

// Seeking a stream asks for a new one: a run of key presses or a dragged bar asks once.
export function seekTo(seconds) {
  const length = lengthOfFilm();
  const target = Math.max(0, length > 0 ? Math.min(seconds, length - 1) : seconds);
  if (player.mode !== "stream") {
    ui.video.currentTime = target;
    return;
  }
  player.pendingSeek = target;
  showTime(target);
  clearTimeout(player.seekTimer);
  player.seekTimer = setTimeout(() => loadVideo(target, !ui.video.paused || ui.video.readyState === 0), 350);
}
ui.seek.addEventListener("change", () => {
  player.dragging = false;
  seekTo(Number(ui.seek.value));
});

ui.back.addEventListener("click", leavePlayer);
ui.showLinks.addEventListener("click", () => showLinks(ui.links.hidden));
ui.fullscreen.addEventListener("click", toggleFullscreen);
export function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else if (ui.stage.requestFullscreen) {
    ui.stage.requestFullscreen().catch(() => {});
  } else if (ui.video.webkitEnterFullscreen) {
    ui.video.webkitEnterFullscreen(); // iPhone
  }
}
