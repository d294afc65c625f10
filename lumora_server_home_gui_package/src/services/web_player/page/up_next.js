// A folder of episodes plays on by itself: when a video ends, the next one of its folder in natural
// order is announced ("Next: …") and starts after a few seconds unless cancelled. A switch in the
// settings turns this off, and the browser remembers it.
import { byName, titleOfItem } from "./list_order.js";
import { store, ui } from "./page.js";
import { library, player } from "./state.js";

export const AUTOPLAY_KEY = "lumora.autoplayNext";
export const NEXT_DELAY = 5; // seconds to read the title and cancel

ui.autoplayNext.checked = store.get(AUTOPLAY_KEY) !== "off";
ui.autoplayNext.addEventListener("change", () => {
  store.set(AUTOPLAY_KEY, ui.autoplayNext.checked ? "on" : "off");
});

// The video after `item` in its folder, by name, from whatever the page knows of that folder.
export function nextAfter(item) {
  const known = library.tree
    || (library.mode === "library" && library.folder === item.folder ? library.folderItems : library.roomItems);
  const siblings = known.filter((other) => other.kind === "video" && other.folder === item.folder).sort(byName);
  const at = siblings.findIndex((other) => other.path === item.path);
  return at >= 0 && at + 1 < siblings.length ? siblings[at + 1] : null;
}

let pending = null; // {next, play, left}

// Announces the next video and calls `play(next)` when the count reaches zero. False when there is
// nothing to announce.
export function offerNext(item, play) {
  cancelNext();
  if (!ui.autoplayNext.checked) return false;
  const next = nextAfter(item);
  if (!next) return false;
  pending = { next, play, left: NEXT_DELAY };
  const tell = () => {
    ui.upNextText.textContent = `Next: ${titleOfItem(next)} in ${pending.left} s`;
  };
  tell();
  ui.upNext.hidden = false;
  ui.upNextCancel.focus();
  player.nextTimer = setInterval(() => {
    pending.left--;
    if (pending.left > 0) {
      tell();
      return;
    }
    playNow();
  }, 1000);
  return true;
}

export const nextOffered = () => pending !== null;

export function cancelNext() {
  clearInterval(player.nextTimer);
  const was = pending !== null;
  pending = null;
  ui.upNext.hidden = true;
  return was;
}

function playNow() {
  const { next, play } = pending;
  cancelNext();
  play(next);
}

ui.upNextPlay.addEventListener("click", () => {
  if (pending) playNow();
});
ui.upNextCancel.addEventListener("click", () => {
  cancelNext();
  ui.playPause.focus();
});
