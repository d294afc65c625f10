// Keyboards and TV remotes: the arrows move the focus to the nearest control in their direction
// (rows and pictures of the list, folders, the player's controls), Enter opens or presses, Back
// leaves. In the player the usual keys of a video player work wherever the focus is: Space or K
// pause, F full screen, M mute; the left and right arrows seek 10 s from the picture or the
// position bar, and Up and Down on the volume bar turn the sound up and down.
import { goBack } from "./library.js";
import { rowIndexOf, setActive } from "./list.js";
import { ui } from "./page.js";
import { position } from "./playback.js";
import { closeMenu, menuOpen, toggleMute, togglePlaying } from "./player_controls.js";
import { leavePlayer, seekTo, toggleFullscreen } from "./player_view.js";
import { list, player } from "./state.js";
import { cancelNext, nextOffered } from "./up_next.js";

export const BACK_KEYS = new Set(["Escape", "Backspace", "BrowserBack", "GoBack", "XF86Back"]);
export const BACK_CODES = new Set([461, 10009]); // LG and Samsung TV remotes
const SEEK_STEP = 10; // seconds
const DIRECTIONS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

export function focusables(root) {
  return [...root.querySelectorAll("button, a[href], input, select")]
    .filter((el) => !el.disabled && !el.closest("[hidden]") && el.getClientRects().length > 0
      && !(el.closest(".row") && el.tabIndex < 0) && getComputedStyle(el).visibility !== "hidden");
}

// The control nearest to `from` in the direction (dx, dy) among `all`: straight ahead counts
// more than off to the side, so a row of buttons is walked along before the next row is reached.
export function nearest(all, from, dx, dy) {
  const a = from.getBoundingClientRect();
  let best = null;
  let bestScore = Infinity;
  for (const el of all) {
    if (el === from) continue;
    const b = el.getBoundingClientRect();
    const ahead = dx > 0 ? b.left - a.right : dx < 0 ? a.left - b.right : dy > 0 ? b.top - a.bottom : a.top - b.bottom;
    if (ahead < -4) continue;
    const side = dx !== 0
      ? Math.max(0, Math.max(a.top, b.top) - Math.min(a.bottom, b.bottom))
      : Math.abs((a.left + a.right) / 2 - (b.left + b.right) / 2);
    const overlapping = dx !== 0 ? b.bottom > a.top && b.top < a.bottom : true;
    const score = Math.max(0, ahead) + side * (overlapping ? 1 : 3) + (dx !== 0 && !overlapping ? 1e4 : 0);
    if (score < bestScore) {
      bestScore = score;
      best = el;
    }
  }
  return best;
}

function moveFocus(root, key) {
  const [dx, dy] = DIRECTIONS[key];
  const all = focusables(root);
  if (all.length === 0) return false;
  const target = document.activeElement;
  if (!target || target === document.body || !root.contains(target)) {
    all[0].focus();
    return true;
  }
  const next = nearest(all, target, dx, dy);
  if (!next) return false;
  next.focus();
  if (next.scrollIntoView && !ui.player.hidden) next.scrollIntoView({ block: "nearest" });
  return true;
}

const typing = (el) => el && el.tagName === "INPUT" && el.type !== "range" && el.type !== "checkbox";

function playerKeys(event, target, key) {
  if (BACK_KEYS.has(key) || BACK_CODES.has(event.keyCode)) {
    if (key === "Backspace" && typing(target)) return;
    if (key === "Escape" && document.fullscreenElement && !menuOpen()) return; // the browser leaves full screen
    event.preventDefault();
    if (menuOpen()) closeMenu(true);
    else if (nextOffered()) {
      cancelNext();
      ui.playPause.focus();
    } else leavePlayer();
    return;
  }
  if (typing(target)) return;
  if (menuOpen()) {
    if (key === "ArrowUp" || key === "ArrowDown") {
      event.preventDefault();
      moveFocus(ui.menu, key);
    } else if (key === "ArrowLeft" || key === "ArrowRight") {
      event.preventDefault();
    }
    return;
  }
  const lower = key.length === 1 ? key.toLowerCase() : key;
  if (lower === " " || lower === "k" || key === "MediaPlayPause") {
    if (target && target.tagName === "SELECT") return;
    event.preventDefault();
    if (!ui.resume.hidden) ui.resumeButton.click();
    else togglePlaying();
    return;
  }
  if (lower === "f") {
    event.preventDefault();
    toggleFullscreen();
    return;
  }
  if (lower === "m") {
    event.preventDefault();
    toggleMute();
    return;
  }
  if (!(key in DIRECTIONS)) return;
  const horizontal = key === "ArrowLeft" || key === "ArrowRight";
  const step = key === "ArrowLeft" ? -1 : 1;
  // The picture and the position bar seek.
  const seeking = !target || target === document.body || target === ui.seek || target === ui.video
    || target === ui.stage;
  if (horizontal && seeking && !player.failed && ui.resume.hidden) {
    event.preventDefault();
    const from = player.pendingSeek >= 0 && player.mode === "stream" ? player.pendingSeek : position();
    seekTo(from + step * SEEK_STEP);
    return;
  }
  // The volume bar turns the sound up and down with Up and Down; Left and Right leave it.
  if (target === ui.volume && !horizontal) return;
  if (target && target.tagName === "SELECT" && !horizontal) return;
  event.preventDefault();
  // An overlay over the picture (resume, next video) keeps the focus among its own buttons.
  const overlay = [ui.resume, ui.upNext].find((element) => !element.hidden);
  moveFocus(overlay || ui.player, key);
}

function libraryKeys(event, target, key) {
  const row = rowIndexOf(target);
  if (row >= 0) {
    const columns = list.columns;
    const lines = Math.max(1, Math.floor(window.innerHeight / list.pitch) - 1);
    const moves = {
      ArrowDown: columns, ArrowUp: -columns, ArrowLeft: -1, ArrowRight: 1,
      PageDown: lines * columns, PageUp: -lines * columns,
    };
    if (key in moves) {
      event.preventDefault();
      if (key === "ArrowUp" && row < columns) ui.filter.focus();
      else if (key === "ArrowDown" && row + columns >= list.shown.length
        && Math.floor(row / columns) === Math.floor((list.shown.length - 1) / columns)) return;
      else if ((key === "ArrowLeft" && row % columns === 0)
        || (key === "ArrowRight" && (row + 1) % columns === 0)) return;
      else setActive(Math.min(list.shown.length - 1, Math.max(0, row + moves[key])), true);
    } else if (key === "Home" || key === "End") {
      event.preventDefault();
      setActive(key === "Home" ? 0 : list.shown.length - 1, true);
    } else if (BACK_KEYS.has(key) || BACK_CODES.has(event.keyCode)) {
      if (goBack()) event.preventDefault();
    }
    return;
  }
  if (BACK_KEYS.has(key) || BACK_CODES.has(event.keyCode)) {
    if (key === "Backspace" && typing(target)) return;
    if (key === "Escape" && target === ui.filter && ui.filter.value) return; // the field clears itself
    if (goBack()) event.preventDefault();
    return;
  }
  if (!(key in DIRECTIONS) && !(key === "Enter" && target === ui.filter)) return;
  // From the fields above the list (or from nowhere, as a remote starts) down into the list.
  const nowhere = !target || target === document.body;
  const toList = list.shown.length > 0 && (
    (key === "Enter" && target === ui.filter)
    || (key === "ArrowDown" && (nowhere || target === ui.filter || target === ui.sort)));
  if (toList) {
    event.preventDefault();
    setActive(target === ui.filter || target === ui.sort ? 0 : list.active, true);
    return;
  }
  if (key === "Enter") return;
  const horizontal = key === "ArrowLeft" || key === "ArrowRight";
  if (horizontal && typing(target)) return; // the caret moves
  if (target && target.tagName === "SELECT" && !horizontal) return;
  event.preventDefault();
  moveFocus(document.body, key);
}

document.addEventListener("keydown", (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const target = document.activeElement;
  if (!ui.player.hidden) playerKeys(event, target, event.key);
  else libraryKeys(event, target, event.key);
});
