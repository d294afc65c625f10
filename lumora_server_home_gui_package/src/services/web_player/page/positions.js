// Where each video was left, kept in the browser so a reload or a later visit offers to resume.
import { store } from "./page.js";

export const positionKey = (item) => `lumora.position:${item.path}|${item.size}`;
export const RESUME_MIN = 3; // seconds: less is not worth offering
export const END_MARGIN = 5; // seconds: that close to the end counts as watched

// Read once per video and kept, since rows ask for it at every redraw.
export const positions = new Map();

export function savedPosition(item) {
  const key = positionKey(item);
  if (!positions.has(key)) {
    let position = 0;
    try {
      const { t, d } = JSON.parse(store.get(key) || "{}");
      if (t >= RESUME_MIN && !(d > 0 && t > d - END_MARGIN)) position = t;
    } catch { /* a damaged entry offers nothing */ }
    positions.set(key, position);
  }
  return positions.get(key);
}

export function rememberPosition(item, time, duration) {
  if (!item) return;
  const key = positionKey(item);
  if (!(time >= RESUME_MIN) || (duration > 0 && time > duration - END_MARGIN)) {
    positions.set(key, 0);
    store.remove(key);
  } else {
    positions.set(key, Math.floor(time));
    store.set(key, JSON.stringify({ t: Math.floor(time), d: duration > 0 ? duration : 0 }));
  }
}

export function forgetPosition(item) {
  rememberPosition(item, 0, 0);
}
