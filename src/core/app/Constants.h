// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

// Version text: window title, about box, update check and the first log line;
// "v" and the project's version number (core/app/Version.cpp).
extern const char* const APP_VERSION;
// The address a display answers from when tethered over USB.
inline constexpr const char* USB_DEVICE_IP = "192.168.42.129";
// The address a display answers from on its own Wi-Fi hotspot.
inline constexpr const char* HOTSPOT_DEVICE_IP = "192.168.43.1";
