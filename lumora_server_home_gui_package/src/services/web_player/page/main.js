// Lumora Home in a browser: joins the server as any client app does (a room over the WebSocket of
// the page's own host), lists the videos and plays them from the server's file link.
// Everything from the server reaches the page through textContent or as attribute values,
// never as markup. This module only starts the others.
import { connect } from "./connection.js";
import "./device_name.js";
import "./keyboard.js";
import { describeCount } from "./list.js";
import { $, ui } from "./page.js";
import { openPlayer } from "./player_view.js";
import { list, off, on } from "./state.js";

if ("IntersectionObserver" in window) {
  const toolbar = $("toolbar");
  new IntersectionObserver(([entry]) => toolbar.classList.toggle("stuck", !entry.isIntersecting))
    .observe($("toolbar-mark"));
}

list.pitch = ui.pitch.offsetHeight || list.pitch;
describeCount();

// A reload in the player comes back to the same video once the list is here.
const opening = /^#play=(.*)$/.exec(location.hash);
if (opening) {
  let wanted = "";
  try { wanted = decodeURIComponent(opening[1]); } catch { /* a mangled link opens nothing */ }
  history.replaceState(null, "", location.pathname);
  const openWanted = () => {
    off("listed", openWanted);
    const item = list.all.find((candidate) => candidate.name === wanted);
    if (item) openPlayer(item, false);
  };
  on("listed", openWanted);
}

connect();
