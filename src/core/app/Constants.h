#pragma once

// Version text: window title, about box, update check and the first log line.
inline constexpr const char* APP_VERSION = "v2.1";
// The address a display answers from when tethered over USB.
inline constexpr const char* USB_DEVICE_IP = "192.168.42.129";
// The address a display answers from on its own Wi-Fi hotspot.
inline constexpr const char* HOTSPOT_DEVICE_IP = "192.168.43.1";
