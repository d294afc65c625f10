// Asks for the room while the rest of the page loads. The list of a large library is the slowest
// part of the first view; started here, the server's answer overlaps loading the player, which
// takes the connection over (player.js) and reads what has arrived by then.
"use strict";

window.lumoraEarlyRoom = (() => {
  const DEVICE_KEY = "lumora.deviceName";

  // "Chrome on Android", "Samsung Internet on Samsung TV": what a person recognises in a list.
  function defaultDeviceName() {
    const ua = navigator.userAgent;
    const browser =
      /Edg(e|A|iOS)?\//.test(ua) ? "Edge"
      : /OPR\/|Opera/.test(ua) ? "Opera"
      : /SamsungBrowser/.test(ua) ? "Samsung Internet"
      : /Firefox\/|FxiOS/.test(ua) ? "Firefox"
      : /CriOS|Chrome\/|Chromium/.test(ua) ? "Chrome"
      : /Safari\//.test(ua) ? "Safari"
      : "Browser";
    const os =
      /Web0S|webOS/.test(ua) ? "LG TV"
      : /Tizen/.test(ua) ? "Samsung TV"
      : /Android/.test(ua) ? (/\bTV\b|AFT|BRAVIA|SmartTV/.test(ua) ? "Android TV" : "Android")
      : /iPhone|iPod/.test(ua) ? "iPhone"
      : /iPad/.test(ua) ? "iPad"
      : /CrOS/.test(ua) ? "ChromeOS"
      : /Windows/.test(ua) ? "Windows"
      : /Macintosh|Mac OS X/.test(ua) ? (navigator.maxTouchPoints > 1 ? "iPad" : "Mac")
      : /Linux/.test(ua) ? "Linux"
      : "";
    return os ? `${browser} on ${os}` : browser;
  }

  // Private modes and locked-down browsers throw on localStorage: the page then forgets.
  const store = {
    get(key) {
      try { return localStorage.getItem(key); } catch { return null; }
    },
    set(key, value) {
      try { localStorage.setItem(key, value); } catch { /* forgetting is acceptable */ }
    },
    remove(key) {
      try { localStorage.removeItem(key); } catch { /* forgetting is acceptable */ }
    },
  };

  function deviceName() {
    return (store.get(DEVICE_KEY) || "").trim() || defaultDeviceName();
  }

  function roomRequest() {
    return JSON.stringify({
      action: "createRoom", success: true, message: "", token: "",
      data: { room_id: "", room_name: deviceName(), link_to_videos: "", video_files: [], video: null },
    });
  }

  // The folder a reload comes back to, and the library's answer for it, asked for beside the room:
  // null from a server without the library routes, whose page lists the room's videos.
  let folder = "";
  try {
    const wanted = /^#(folder|play)=(.*)$/.exec(location.hash);
    if (wanted) folder = decodeURIComponent(wanted[2]);
    // A video's own folder, so that a reload in the player finds it at once.
    if (wanted && wanted[1] === "play") folder = folder.includes("/") ? folder.slice(0, folder.lastIndexOf("/")) : "";
  } catch {
    // a mangled link opens the top folder
  }
  const library = fetch(`/library?folder=${encodeURIComponent(folder)}`, { cache: "no-store" })
    .then((answer) => (answer.ok ? answer.json() : null))
    .catch(() => null);

  const early = {
    DEVICE_KEY, store, defaultDeviceName, deviceName, roomRequest,
    socket: null, requestedAt: 0, messages: [], taken: false, folder, library,
  };
  try {
    const socket = new WebSocket(`ws://${location.host}/`);
    socket.onopen = () => {
      socket.send(roomRequest());
      early.requestedAt = Date.now();
    };
    socket.onmessage = (event) => early.messages.push(event);
    early.socket = socket;
  } catch {
    // The player connects by itself.
  }
  return early;
})();
