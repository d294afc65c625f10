// The strip under a repackaged or converted film: the browser sees only a stream starting at a
// key frame, so play, pause, the position and seeking are the page's own, in the film's seconds.
import { conn } from "./connection.js";
import { media, ui } from "./page.js";
import {
  cannotPlay, hideNotice, lengthOfFilm, loadVideo, player, position, showNotice, showSubtitles, startPlaying,
} from "./player_view.js";
import { clockText } from "./texts.js";

// A film whose picture this browser cannot decode is converted by the server, as large as it
// keeps up with (1080p, then 720p, then 480p). The ticket names this page's player to the
// server, so its next stream replaces the last and it can ask how the conversion keeps up.
const conversion = {
  item: null, height: 1080, ticket: "", poll: 0, preparing: false,
  note: Object.assign(document.createElement("span"), { className: "time conversion-note" }),
};
conversion.note.hidden = true;
ui.timeline.append(conversion.note);

function conversionFor(item) {
  const plan = media.plan(media.get(item.name), ui.video, player.audio);
  if (!(plan && plan.convert) && !(player.burn >= 0)) return null;
  if (conversion.item !== item) {
    conversion.item = item;
    conversion.height = 1080;
    conversion.note.hidden = true;
  }
  if (!conversion.ticket) {
    const bytes = crypto.getRandomValues(new Uint8Array(12));
    conversion.ticket = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }
  return { height: conversion.height, ticket: conversion.ticket, burn: player.burn };
}

function showPreparing(on) {
  conversion.preparing = on;
  if (on) showNotice("Preparing the video…", "The server converts it for this browser.", false);
  else if (ui.noticeText.textContent === "Preparing the video…") hideNotice();
}

// While a conversion plays, the server is asked every few seconds how it keeps up; when it
// falls behind, the film goes on from where it is at the next size down.
function watchConversion(item, attempt, seen = false) {
  clearTimeout(conversion.poll);
  conversion.poll = setTimeout(async () => {
    if (attempt !== player.attempt || player.item !== item) return;
    const state = await media.conversionState(conversion.ticket);
    if (attempt !== player.attempt || player.item !== item) return;
    // Once its stream has ended (the whole film sent), there is nothing left to watch.
    if (state && state.state === "none" && seen) return;
    if (state && state.state === "slow" && state.stepDown > 0) {
      conversion.height = state.stepDown;
      conversion.note.textContent = `Converted at ${state.stepDown}p to keep up`;
      conversion.note.hidden = false;
      loadVideo(position(), !ui.video.paused);
      return;
    }
    if (state && state.state === "slow" && !conversion.note.textContent.startsWith("Slower")) {
      conversion.note.textContent = "Slower than the film: it may pause to catch up";
      conversion.note.hidden = false;
    }
    watchConversion(item, attempt, seen || Boolean(state && state.state !== "none"));
  }, 2000);
}

// A page kept in the browser's back-forward cache would hold its stream open, and the server's
// FFmpeg with it, for nothing: the stream is let go when the page is put away, and asked for
// again from the same place if the page comes back.
let resumeAt = -1;
window.addEventListener("pagehide", (event) => {
  if (!event.persisted || player.mode !== "stream" || !ui.video.getAttribute("src")) return;
  resumeAt = position();
  ui.video.removeAttribute("src");
  ui.video.load();
});
window.addEventListener("pageshow", (event) => {
  if (!event.persisted || resumeAt < 0 || !player.item) return;
  const at = resumeAt;
  resumeAt = -1;
  loadVideo(at, false);
});

for (const event of ["playing", "error", "emptied"]) {
  ui.video.addEventListener(event, () => {
    if (conversion.preparing) showPreparing(false);
  });
}

// A stream begins at the key frame at or before `at`; the server says which, and the timeline
// counts from there.
export async function loadStream(at, autoplay) {
  const item = player.item;
  const attempt = ++player.attempt;
  player.pendingSeek = at;
  showTime(at);
  const converting = conversionFor(item);
  if (converting) showPreparing(true);
  const found = await media.streamStart(item.name, at, player.audio, converting);
  if (attempt !== player.attempt || player.item !== item) return;
  if (!found.ok) {
    if (converting) showPreparing(false);
    if (found.busy) {
      // As many films as the server can convert: the viewer decides when to try again.
      showNotice(`The server is converting ${found.busy} films already; try again in a moment.`,
        "Playback starts when you press play again.", false);
      ui.timeline.hidden = false;
      return;
    }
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
  ui.video.src = media.streamUrl(item.name, found.start, player.audio, converting);
  ui.timeline.hidden = false;
  showTime(found.start);
  showSubtitles();
  startPlaying(autoplay);
  if (converting) watchConversion(item, attempt);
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

export function togglePlaying() {
  // A film the server was too busy to convert is asked for again.
  if (ui.video.paused && !ui.video.getAttribute("src") && player.mode === "stream" && player.item) {
    loadVideo(player.pendingSeek > 0 ? player.pendingSeek : 0, true);
    return;
  }
  if (ui.video.paused) ui.video.play().catch(() => {});
  else ui.video.pause();
}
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
