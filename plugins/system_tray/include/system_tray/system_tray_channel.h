// The system-tray plug-in's channels, shared by the plug-in and the
// application's client. Standard method codec.
//
// "zz.quorvel/system_tray" (the application calls, the plug-in answers):
//   "setIcon"          {"path": text (full path of an .ico file),
//                       "isTemplate": bool, "iconPosition": text,
//                       "iconSize": integer (logical pixels; 0 or absent:
//                       the system's small-icon size)}            -> null
//                      Adds the icon on its first call, replaces it later;
//                      "isTemplate" and "iconPosition" mean nothing here.
//   "setToolTip"       {"toolTip": text}                        -> null
//   "setContextMenu"   {"items": [{"id": integer 1..65535, "key": text,
//                       "label": text, "type": "normal" | "separator",
//                       "disabled": bool}]}                     -> null
//   "popUpContextMenu" {"bringAppToFront": bool}                -> null
//                      The menu opens at the pointer once the call is
//                      answered; the application's window stays where it is.
//   "destroy"          null                                     -> null
//                      Removes the icon (also when there is none).
// Errors: "invalid_arguments"; "icon_not_loaded" (the file is missing or
// not an icon); "shell_failure" (the shell refused the icon).
//
// "zz.quorvel/system_tray/events" (the plug-in calls, the application
// answers), no reply expected:
//   "mouseDown" / "mouseUp"             primary button on the icon
//   "rightMouseDown" / "rightMouseUp"   secondary button on the icon
//   "menuItemClick"  {"id": integer}    a menu item was chosen
#pragma once

namespace quorvel_system_tray {

inline constexpr char kChannelName[] = "zz.quorvel/system_tray";
inline constexpr char kEventChannelName[] = "zz.quorvel/system_tray/events";

}  // namespace quorvel_system_tray
