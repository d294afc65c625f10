// The room over the WebSocket of the page's own host, as any client app joins it: the early
// socket taken over, the state shown, reconnection with a growing pause.
import { early, ui } from "./page.js";
import { conn, emit } from "./state.js";

let roomMarked = false;
export const SILENCE_LIMIT = 35000; // the server pings every 10 s

export function envelope(action, data) {
  return JSON.stringify({ action, success: true, message: "", token: "", data });
}

export function send(text) {
  if (conn.socket && conn.socket.readyState === WebSocket.OPEN) {
    conn.socket.send(text);
    return true;
  }
  return false;
}

export function requestRoom() {
  conn.lastRoomRequest = Date.now();
  return send(early.roomRequest());
}

export function setStatus(state, text) {
  conn.state = state;
  ui.status.className = `status status-${state}`;
  ui.statusText.textContent = text;
  document.body.classList.toggle("offline", state === "offline");
}

// The connection connect.js opened, once, if it is still usable.
export function takeEarlySocket() {
  if (early.taken || !early.socket) return null;
  early.taken = true;
  const state = early.socket.readyState;
  return state === WebSocket.CONNECTING || state === WebSocket.OPEN ? early.socket : null;
}

export function connect() {
  clearTimeout(conn.retryTimer);
  clearInterval(conn.countdownTimer);
  if (conn.socket) return;
  setStatus("connecting", conn.everConnected ? "Reconnecting to the server…" : "Connecting to the server…");
  let socket = takeEarlySocket();
  const adopted = Boolean(socket);
  try {
    if (!socket) socket = new WebSocket(`ws://${location.host}/`);
  } catch {
    scheduleReconnect();
    return;
  }
  conn.socket = socket;
  const opened = (roomAsked) => {
    conn.attempt = 0;
    conn.everConnected = true;
    conn.lastMessage = Date.now();
    setStatus("connected", "Connected to the server");
    if (roomAsked) conn.lastRoomRequest = early.requestedAt;
    else requestRoom();
  };
  socket.onopen = () => opened(false);
  socket.onmessage = (event) => {
    conn.lastMessage = Date.now();
    // Observable from outside (benchmarks): when the first answer came, before or after the list.
    if (!roomMarked) {
      roomMarked = true;
      performance.mark("lumora-room-received");
    }
    let message;
    try {
      message = JSON.parse(event.data);
    } catch {
      return;
    }
    if (message && message.action === "createRoom" && message.data && typeof message.data === "object") {
      emit("room", message.data);
    }
  };
  socket.onclose = () => {
    if (conn.socket !== socket) return;
    conn.socket = null;
    scheduleReconnect();
  };
  if (adopted && socket.readyState === WebSocket.OPEN) {
    opened(true);
    for (const event of early.messages.splice(0)) socket.onmessage(event);
  }
}

export function scheduleReconnect() {
  clearTimeout(conn.retryTimer);
  clearInterval(conn.countdownTimer);
  const delay = Math.min(1000 * 2 ** conn.attempt, 10000) * (0.8 + Math.random() * 0.4);
  conn.attempt = Math.min(conn.attempt + 1, 10);
  conn.retryAt = Date.now() + delay;
  const tell = () => {
    const seconds = Math.max(1, Math.ceil((conn.retryAt - Date.now()) / 1000));
    setStatus("offline", conn.everConnected
      ? `The server has stopped. Trying again in ${seconds} s…`
      : `The server cannot be reached. Trying again in ${seconds} s…`);
  };
  tell();
  conn.countdownTimer = setInterval(tell, 1000);
  conn.retryTimer = setTimeout(connect, delay);
}

// A socket whose server vanished without closing (a cable pulled) would otherwise look open.
setInterval(() => {
  if (conn.socket && conn.state === "connected" && Date.now() - conn.lastMessage > SILENCE_LIMIT) {
    const socket = conn.socket;
    conn.socket = null;
    socket.close();
    scheduleReconnect();
  }
}, 5000);

// Back from another app or tab: ask for a fresh room so new videos show up, or retry at once.
export function onReturn() {
  if (document.visibilityState !== "visible") return;
  if (conn.state === "connected") {
    if (Date.now() - conn.lastRoomRequest > 1500) requestRoom();
  } else if (!conn.socket) {
    conn.attempt = 0;
    connect();
  }
}
document.addEventListener("visibilitychange", onReturn);
window.addEventListener("focus", onReturn);
window.addEventListener("online", onReturn);

// A page put away in the browser's back-forward cache leaves the room, as a closed one does, and
// joins it again when it comes back.
window.addEventListener("pagehide", (event) => {
  if (!event.persisted) return;
  clearTimeout(conn.retryTimer);
  clearInterval(conn.countdownTimer);
  const socket = conn.socket;
  conn.socket = null;
  if (socket) socket.close();
});
window.addEventListener("pageshow", (event) => {
  if (!event.persisted || conn.socket) return;
  conn.attempt = 0;
  connect();
});
