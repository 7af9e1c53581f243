// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <functional>

class CTerminalInterface;

// One call of a display's REST client in a sequence (a set with its save is
// one); true when the display took it. A sequence of them runs inside one
// request of the display's lane.
using TerminalCall = std::function<bool(CTerminalInterface&)>;
