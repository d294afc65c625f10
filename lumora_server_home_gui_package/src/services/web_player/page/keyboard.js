// Keyboards and TV remotes: arrows move between rows and controls, Enter opens, Back leaves.
import { rowIndexOf, setActive } from "./list.js";
import { ui } from "./page.js";
import { position } from "./playback.js";
import { leavePlayer, seekTo, toggleFullscreen } from "./player_view.js";
import { list, player } from "./state.js";

export const BACK_KEYS = new Set(["Escape", "Backspace", "BrowserBack", "GoBack", "XF86Back"]);
export const BACK_CODES = new Set([461, 10009]); // LG and Samsung TV remotes

export function focusables(root) {
  return [...root.querySelectorAll("button, a[href], input, select, video")]
    .filter((el) => !el.disabled && !el.closest("[hidden]") && el.getClientRects().length > 0);
}

export function moveFocus(root, step) {
  const all = focusables(root);
  if (all.length === 0) return;
  const at = all.indexOf(document.activeElement);
  const next = at < 0 ? 0 : Math.max(0, Math.min(all.length - 1, at + step));
  all[next].focus();
}

document.addEventListener("keydown", (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const target = document.activeElement;
  const key = event.key;

  if (!ui.player.hidden) {
    if (BACK_KEYS.has(key) || BACK_CODES.has(event.keyCode)) {
      if (key === "Backspace" && target === ui.directLink) return;
      if (key === "Escape" && document.fullscreenElement) return; // the browser leaves full screen
      event.preventDefault();
      leavePlayer();
      return;
    }
    if (target === ui.video) {
      if (key === "Enter" || key === " " || key === "MediaPlayPause") {
        event.preventDefault();
        if (ui.video.paused) ui.video.play().catch(() => {});
        else ui.video.pause();
        return;
      }
      if (key === "ArrowLeft" || key === "ArrowRight") {
        event.preventDefault();
        const step = key === "ArrowLeft" ? -10 : 10;
        seekTo((player.pendingSeek >= 0 && player.mode === "stream" ? player.pendingSeek : position()) + step);
        return;
      }
      if (key === "f") {
        toggleFullscreen();
        return;
      }
    }
    if ((key === "ArrowDown" || key === "ArrowUp") && !(target && target.tagName === "SELECT")) {
      event.preventDefault();
      moveFocus(ui.player, key === "ArrowDown" ? 1 : -1);
    }
    return;
  }

  const row = rowIndexOf(target);
  if (row >= 0) {
    const page = Math.max(1, Math.floor(window.innerHeight / list.pitch) - 1);
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
    if (key in moves) {
      event.preventDefault();
      if (key === "ArrowUp" && row === 0) ui.filter.focus();
      else setActive(row + moves[key], true);
    } else if (key === "Home" || key === "End") {
      event.preventDefault();
      setActive(key === "Home" ? 0 : list.shown.length - 1, true);
    } else if (key === "ArrowLeft" || key === "ArrowRight") {
      event.preventDefault();
    }
    return;
  }
  // From the fields above the list (or from nowhere, as a remote starts) down into the list.
  const above = !target || target === document.body || target === ui.filter || target === ui.deviceName;
  if (above && list.shown.length > 0 && (key === "ArrowDown" || (key === "Enter" && target === ui.filter))) {
    event.preventDefault();
    setActive(target === ui.filter ? 0 : list.active, true);
  } else if (key === "ArrowUp" && target === ui.filter) {
    event.preventDefault();
    ui.deviceName.focus();
  }
});
