// The video's own link, to open in another app, copy or download.
import { ui } from "./page.js";
import { player } from "./state.js";

export function setLinks(url) {
  ui.directLink.value = url;
  ui.openLink.href = url;
  ui.downloadLink.href = url;
  ui.downloadLink.setAttribute("download", player.item ? player.item.name : "");
  const android = /Android/.test(navigator.userAgent);
  ui.appLink.hidden = !android || !url;
  if (android && url) {
    const target = new URL(url);
    ui.appLink.href = `intent://${target.host}${target.pathname}#Intent;scheme=${target.protocol.slice(0, -1)};`
      + `type=video/*;S.browser_fallback_url=${encodeURIComponent(url)};end`;
  }
}

export function showLinks(show) {
  ui.links.hidden = !show;
  ui.showLinks.setAttribute("aria-expanded", String(show));
}


ui.copyLink.addEventListener("click", async () => {
  const text = ui.directLink.value;
  let copied = false;
  if (navigator.clipboard && window.isSecureContext) {
    try {
      await navigator.clipboard.writeText(text);
      copied = true;
    } catch { /* fall back below */ }
  }
  if (!copied) {
    // Plain http on a home network is not a secure context: the old way still works there.
    ui.directLink.focus();
    ui.directLink.select();
    try { copied = document.execCommand("copy"); } catch { copied = false; }
  }
  ui.copyLink.textContent = copied ? "Copied" : "Select the link to copy it";
  setTimeout(() => { ui.copyLink.textContent = "Copy link"; }, 2500);
});
ui.directLink.addEventListener("focus", () => ui.directLink.select());
