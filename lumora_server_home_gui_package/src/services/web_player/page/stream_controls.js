// The strip under a repackaged film: the browser sees only a stream starting at a key frame, so
// play, pause, the position and seeking are the page's own, in the film's seconds.
import { media, ui } from "./page.js";
import { cannotPlay, showNotice, showSubtitles, startPlaying } from "./playback.js";
import { conn, player } from "./state.js";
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
