// The one strip of controls under every video, whether the browser plays the file as it is or the
// server repackages or converts it: the browser sees only a stream starting at a key frame then, so
// play, pause, the position and seeking are the page's own, in the film's seconds. The sound-track
// and subtitle choices open a menu that arrow keys walk through.
import { media, ui } from "./page.js";
import { cannotPlay, hideNotice, lengthOfFilm, position, showNotice, showSubtitles, startPlaying } from "./playback.js";
import { conn, player } from "./state.js";
import { clockText } from "./texts.js";

// A film whose picture this browser cannot decode is converted by the server, as large as it
// keeps up with (1080p, then 720p, then 480p). The ticket names this page's player to the
// server, so its next stream replaces the last and it can ask how the conversion keeps up.
const conversion = {
  item: null, height: 1080, ticket: "", poll: 0, preparing: false,
  refused: false, // the server was converting as many films as it can: play asks again
};

function conversionFor(item) {
  const plan = media.plan(media.get(item.path), ui.video, player.audio);
  if (!(plan && plan.convert) && !(player.burn >= 0)) return null;
  if (conversion.item !== item) {
    conversion.item = item;
    conversion.height = 1080;
    ui.conversionNote.hidden = true;
    ui.conversionNote.textContent = "";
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
for (const event of ["playing", "error", "emptied"]) {
  ui.video.addEventListener(event, () => {
    if (conversion.preparing) showPreparing(false);
  });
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
      ui.conversionNote.textContent = `Converted at ${state.stepDown}p to keep up`;
      ui.conversionNote.hidden = false;
      loadStream(position(), !ui.video.paused);
      return;
    }
    if (state && state.state === "slow" && !ui.conversionNote.textContent.startsWith("Slower")) {
      ui.conversionNote.textContent = "Slower than the film: it may pause to catch up";
      ui.conversionNote.hidden = false;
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
  loadStream(at, false);
});

// A stream begins at the key frame at or before `at`; the server says which, and the timeline
// counts from there.
export async function loadStream(at, autoplay) {
  const item = player.item;
  const attempt = ++player.attempt;
  player.pendingSeek = at;
  showTime(at);
  const converting = conversionFor(item);
  conversion.refused = false;
  if (converting) showPreparing(true);
  const found = await media.streamStart(item.path, at, player.audio, converting);
  if (attempt !== player.attempt || player.item !== item) return;
  if (!found.ok) {
    if (converting) showPreparing(false);
    if (found.busy) {
      // As many films as the server can convert: the viewer decides when to try again.
      conversion.refused = true;
      showNotice(`The server is converting ${found.busy} films already; try again in a moment.`,
        "Playback starts when you press play again.", false);
      return;
    }
    if (found.status === 503) {
      // Every stream the server can run is taken: ask again once one may be free.
      showNotice("The server is busy; trying again…", "", false);
      setTimeout(() => {
        if (attempt === player.attempt && player.item === item) loadStream(at, autoplay);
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
  ui.video.src = media.streamUrl(item.path, found.start, player.audio, converting);
  showTime(found.start);
  showSubtitles();
  startPlaying(autoplay);
  if (converting) watchConversion(item, attempt);
}

export function showTime(at) {
  const length = lengthOfFilm();
  const known = Number.isFinite(length) && length > 0;
  ui.seek.max = String(Math.max(1, known ? Math.floor(length) : 1));
  if (!player.dragging) ui.seek.value = String(Math.floor(at));
  ui.timeNow.textContent = clockText(at);
  ui.timeTotal.textContent = known ? clockText(length) : "–:––";
}

export function togglePlaying() {
  // A film the server was too busy to convert is asked for again.
  if (conversion.refused && player.item && player.mode === "stream") {
    hideNotice();
    loadStream(player.pendingSeek > 0 ? player.pendingSeek : 0, true);
    return;
  }
  if (ui.video.paused) ui.video.play().catch(() => {});
  else ui.video.pause();
}
export const toggleMute = () => { ui.video.muted = !ui.video.muted; };

ui.playPause.addEventListener("click", togglePlaying);
ui.video.addEventListener("click", togglePlaying);
for (const event of ["play", "pause", "emptied"]) {
  ui.video.addEventListener(event, () => { ui.playPause.textContent = ui.video.paused ? "Play" : "Pause"; });
}
ui.seek.addEventListener("input", () => {
  player.dragging = true;
  ui.timeNow.textContent = clockText(Number(ui.seek.value));
});

ui.mute.addEventListener("click", toggleMute);
ui.volume.addEventListener("input", () => {
  ui.video.volume = Number(ui.volume.value) / 100;
  if (ui.video.volume > 0) ui.video.muted = false;
});
ui.video.addEventListener("volumechange", () => {
  const silent = ui.video.muted || ui.video.volume === 0;
  ui.mute.textContent = silent ? "Unmute" : "Mute";
  ui.mute.setAttribute("aria-pressed", String(silent));
  ui.volume.value = String(Math.round(ui.video.volume * 100));
});
// ---------------------------------------------------------------- the choice menus

let menuOwner = null; // the button whose menu is open

// `entries`: [{label, value, checked, disabled}]; `pick(value)` runs for the chosen one.
export function openMenu(button, entries, pick) {
  const again = menuOwner === button;
  closeMenu(again);
  if (again) return; // its button closes an open menu
  menuOwner = button;
  const items = entries.map((entry) => {
    const item = document.createElement("button");
    item.type = "button";
    item.className = "menu-item";
    item.setAttribute("role", "menuitemradio");
    item.setAttribute("aria-checked", String(Boolean(entry.checked)));
    item.textContent = entry.label;
    item.disabled = Boolean(entry.disabled);
    item.addEventListener("click", () => {
      closeMenu(true);
      pick(entry.value);
    });
    return item;
  });
  ui.menu.replaceChildren(...items);
  ui.menu.setAttribute("aria-label", button.textContent);
  button.setAttribute("aria-expanded", "true");
  ui.menu.hidden = false;
  const checked = items.find((item, index) => entries[index].checked && !item.disabled);
  (checked || items.find((item) => !item.disabled) || button).focus();
}

export function closeMenu(focusOwner) {
  if (ui.menu.hidden) return;
  ui.menu.hidden = true;
  ui.menu.replaceChildren();
  if (menuOwner) {
    menuOwner.setAttribute("aria-expanded", "false");
    if (focusOwner) menuOwner.focus();
  }
  menuOwner = null;
}

export const menuOpen = () => !ui.menu.hidden;

document.addEventListener("pointerdown", (event) => {
  if (menuOpen() && !ui.menu.contains(event.target) && event.target !== menuOwner) closeMenu(false);
});
