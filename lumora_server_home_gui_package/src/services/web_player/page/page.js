// The page's elements by role, and what the scripts before the modules left: the early room
// connection and device name (connect.js) and the video details (media.js).

export const $ = (id) => document.getElementById(id);
export const ui = {
  status: $("status"), statusText: $("status-text"),
  settingsButton: $("settings-button"), settings: $("settings"), autoplayNext: $("autoplay-next"),
  library: $("library"), libraryTitle: $("library-title"), count: $("count"), empty: $("empty"), list: $("list"),
  pitch: $("pitch"),
  crumbs: $("crumbs"), views: $("views"), viewFolders: $("view-folders"), viewAll: $("view-all"),
  recent: $("recent"), recentList: $("recent-list"), continue: $("continue"), continueList: $("continue-list"), toolbar: $("toolbar"),
  filter: $("filter"), sort: $("sort"),
  deviceForm: $("device-form"), deviceName: $("device-name"), deviceSave: $("device-save"),
  player: $("player"), back: $("back"), title: $("player-title"), size: $("player-size"),
  stage: $("stage"), video: $("video"),
  resume: $("resume"), resumeButton: $("resume-button"), restartButton: $("restart-button"),
  notice: $("notice"), noticeText: $("notice-text"), noticeHint: $("notice-hint"), tryAnyway: $("try-anyway"),
  upNext: $("up-next"), upNextText: $("up-next-text"), upNextPlay: $("up-next-play"), upNextCancel: $("up-next-cancel"),
  fullscreen: $("fullscreen"), showLinks: $("show-links"), watchedToggle: $("watched-toggle"), links: $("links"),
  directLink: $("direct-link"), copyLink: $("copy-link"),
  openLink: $("open-link"), appLink: $("app-link"), downloadLink: $("download-link"),
  details: $("player-details"), timeline: $("timeline"), seek: $("seek"), timeNow: $("time-now"),
  timeTotal: $("time-total"), playPause: $("play-pause"), mute: $("mute"), volume: $("volume"),
  audioChoice: $("audio-choice"), subtitleChoice: $("subtitle-choice"), menu: $("menu"),
  conversionNote: $("conversion-note"),
};
export const media = window.lumoraMedia;

// The device name, its storage and the first room request come from connect.js, which runs
// before the page has loaded.
export const early = window.lumoraEarlyRoom;
export const { store, defaultDeviceName, deviceName } = early;
