// The strip under a repackaged film: the browser sees only a stream starting at a key frame, so
// play, pause, the position and seeking are the page's own, in the film's seconds.
import { conn } from "./connection.js";
import { media, ui } from "./page.js";
import {
  cannotPlay, lengthOfFilm, loadVideo, player, position, showNotice, showSubtitles, startPlaying,
} from "./player_view.js";
import { clockText } from "./texts.js";

// A stream begins at the key frame at or before `at`; the server says which, and the timeline
// counts from there.
export async function loadStream(at, autoplay) {
  const item = player.item;
  const attempt = ++player.attempt;
  player.pendingSeek = at;
  showTime(at);
  const found = await media.streamStart(item.name, at, player.audio);
  if (attempt !== player.attempt || player.item !== item) return;
  if (!found.ok) {
    if (found.status === 503) {
      // Every stream the server can run is taken: ask again once one may be free.
      showNotice("The server is busy; trying again…", "", false);
      setTimeout(() => {
        if (attempt === player.attempt && player.item === item) loadVideo(at, autoplay);
      }, found.retryAfter * 1000);
      return;
    }
    if (found.status === 0 || conn.state !== "connected") {
      showNotice("The connection to the server was lost.", "Playback goes on when the server is back.", false);
    } else {
      cannotPlay("The server could not prepare this video for the browser.", false);
    }
    return;
  }
  player.pendingSeek = -1;
  player.streamStart = found.start;
  if (found.duration > 0) player.duration = found.duration;
  ui.video.src = media.streamUrl(item.name, found.start, player.audio);
  ui.timeline.hidden = false;
  showTime(found.start);
  showSubtitles();
  startPlaying(autoplay);
}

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

export function showTime(at) {
  if (player.mode !== "stream") return;
  const length = player.duration;
  ui.seek.max = String(Math.max(1, Math.floor(length)));
  if (!player.dragging) ui.seek.value = String(Math.floor(at));
  ui.timeNow.textContent = clockText(at);
  ui.timeTotal.textContent = length > 0 ? clockText(length) : "–:––";
}

export const togglePlaying = () => (ui.video.paused ? ui.video.play().catch(() => {}) : ui.video.pause());
ui.playPause.addEventListener("click", togglePlaying);
ui.video.addEventListener("click", () => {
  if (player.mode === "stream") togglePlaying();
});
for (const event of ["play", "pause", "emptied"]) {
  ui.video.addEventListener(event, () => { ui.playPause.textContent = ui.video.paused ? "Play" : "Pause"; });
}
ui.seek.addEventListener("input", () => {
  player.dragging = true;
  ui.timeNow.textContent = clockText(Number(ui.seek.value));
});
ui.seek.addEventListener("change", () => {
  player.dragging = false;
  seekTo(Number(ui.seek.value));
});

// The server ends a stream its viewer has taken nothing from for long (a player paused for
// minutes): the film then seems to end early. Carry on from the same place instead, before the
// page takes the film for watched.
ui.video.addEventListener("ended", (event) => {
  if (player.mode !== "stream" || !player.item || !(player.duration > 0)) return;
  const at = position();
  if (at >= player.duration - 2) return;
  event.stopImmediatePropagation();
  loadVideo(at, true);
}, true);
