// The one strip of controls under every video, whether the browser plays the file as it is or the
// server repackages it: the browser sees only a stream starting at a key frame then, so play,
// pause, the position and seeking are the page's own, in the film's seconds. The sound-track and
// subtitle choices open a menu that arrow keys walk through.
import { media, ui } from "./page.js";
import { cannotPlay, lengthOfFilm, showNotice, showSubtitles, startPlaying } from "./playback.js";
import { conn, player } from "./state.js";
import { clockText } from "./texts.js";

// A stream begins at the key frame at or before `at`; the server says which, and the timeline
// counts from there.
export async function loadStream(at, autoplay) {
  const item = player.item;
  const attempt = ++player.attempt;
  player.pendingSeek = at;
  showTime(at);
  const found = await media.streamStart(item.path, at, player.audio);
  if (attempt !== player.attempt || player.item !== item) return;
  if (!found.ok) {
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
  ui.video.src = media.streamUrl(item.path, found.start, player.audio);
  showTime(found.start);
  showSubtitles();
  startPlaying(autoplay);
}

export function showTime(at) {
  const length = lengthOfFilm();
  const known = Number.isFinite(length) && length > 0;
  ui.seek.max = String(Math.max(1, known ? Math.floor(length) : 1));
  if (!player.dragging) ui.seek.value = String(Math.floor(at));
  ui.timeNow.textContent = clockText(at);
  ui.timeTotal.textContent = known ? clockText(length) : "–:––";
}

export const togglePlaying = () => (ui.video.paused ? ui.video.play().catch(() => {}) : ui.video.pause());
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
