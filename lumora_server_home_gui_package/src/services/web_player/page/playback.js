// What the player does whatever way a video plays: telling the server, the messages over the
// picture, where the film is, and its subtitles.
import { envelope, send } from "./connection.js";
import { ui } from "./page.js";
import { showLinks } from "./player_links.js";
import { conn, library, player, room } from "./state.js";
import { encodePath, nameOf } from "./texts.js";

// The room's entry for a video; one in a sub-folder, which rooms do not list, is described the
// same way with its path beside the top-level files'.
function fileOf(item) {
  if (item.file) return item.file;
  const top = room.files.find((file) => nameOf(file.path) === item.path);
  if (top) return top;
  const sample = room.files[0];
  const base = sample ? sample.path.slice(0, sample.path.length - nameOf(sample.path).length) : "";
  return { ...(sample || {}), path: base + item.path, size: item.size };
}

export function sendControl(action, item) {
  send(envelope("controlVideoFile", { action, file: fileOf(item) }));
}

// Where the browser fetches the video: the server's video link of this run.
export function urlOf(item) {
  return room.link ? room.link + encodePath(item.path) : "";
}

// What the page offers to copy or open elsewhere: with the library, the web port's stable link,
// which leads to the video link of whichever run answers it; without, the video link itself.
export function linkOf(item) {
  return library.mode === "library" ? `${location.origin}/files/${encodePath(item.path)}` : urlOf(item);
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
  ui.timeline.hidden = true;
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
