#pragma once

// The user's settings, one store for every key of the application: ~/.config/Corvinelle/Corvinelle.conf
// ($XDG_CONFIG_HOME first), written by QSettings in its native form. Each write is synced to the
// file at once, so a crash right after a change loses nothing.
//
// Keys are the application's dotted names ("corvinelle.lastProjectPath"); texts are UTF-8.
// Values are stored as text, so a reader gets back what a writer stored, not a type check:
// number() and boolean() answer none for a text that is not one.
//
// The file's place is fixed by Qt the first time any process-wide settings object is made; tests
// that point $HOME and $XDG_CONFIG_HOME elsewhere must do it before that.
//
// Threads: any thread may call; QSettings shares the file between threads under its own lock.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvinelle::platform::desktop::Settings {

bool contains(std::string_view key);
void remove(std::string_view key);

std::optional<std::string> text(std::string_view key);
void setText(std::string_view key, std::string_view value);

// Empty when the key is missing.
std::vector<std::string> textList(std::string_view key);
void setTextList(std::string_view key, const std::vector<std::string>& values);

std::optional<bool> boolean(std::string_view key);
void setBoolean(std::string_view key, bool value);

std::optional<double> number(std::string_view key);
void setNumber(std::string_view key, double value);

}  // namespace corvinelle::platform::desktop::Settings
