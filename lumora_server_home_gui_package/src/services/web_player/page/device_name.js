// The small settings place: the name this browser gives itself in the server's list of devices
// (not what a viewer came for, so out of the way), and whether a folder plays on by itself.
import { requestRoom } from "./connection.js";
import { defaultDeviceName, deviceName, early, store, ui } from "./page.js";

export const DEVICE_KEY = early.DEVICE_KEY;

ui.deviceName.value = deviceName();
ui.deviceName.addEventListener("input", () => {
  ui.deviceSave.hidden = ui.deviceName.value.trim() === deviceName();
});
ui.deviceForm.addEventListener("submit", (event) => {
  event.preventDefault();
  const name = ui.deviceName.value.trim();
  if (name && name !== defaultDeviceName()) store.set(DEVICE_KEY, name);
  else store.remove(DEVICE_KEY);
  ui.deviceName.value = deviceName();
  ui.deviceSave.hidden = true;
  ui.deviceName.blur();
  requestRoom();
});

ui.settingsButton.addEventListener("click", () => {
  const open = ui.settings.hidden;
  ui.settings.hidden = !open;
  ui.settingsButton.setAttribute("aria-expanded", String(open));
  if (open) ui.deviceName.focus();
});
