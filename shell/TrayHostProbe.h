// Whether the desktop's StatusNotifier tray host answers on the session bus.
// Qt asks that host synchronously, with D-Bus's default 25 s deadline, when
// the first tray icon is made or tray availability is first asked for; a host
// that takes calls and never answers would hold the UI thread that long (the
// control channel and every dialog with it). Asking it first without waiting,
// with a short deadline, keeps the tray icon from being made while it is mute.
//
// Thread contract: UI thread only (the session bus connection is the UI
// thread's); `then` runs on the UI thread: within the call when no host is
// on the bus (the bus itself is asked, with the same short deadline), later
// otherwise.
#pragma once

#include <QObject>
#include <functional>

namespace qb {

// How long the host has to answer.
inline constexpr int kTrayHostAnswerMs = 1000;

// Asks the host for what Qt will ask (its introspection and whether a host is
// registered) and calls `then(true)` once both have an answer, an error
// included, or at once when there is no host or no session bus (nothing can
// hold Qt then); `then(false)` when either got none within
// kTrayHostAnswerMs. Nothing is called once `context` is gone.
void ProbeTrayHost(QObject* context, std::function<void(bool answered)> then);

}  // namespace qb
