// Headless Chromium for the report's browser test, driven over the DevTools
// protocol on a pipe: no port, no network, and every wait is bounded.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace reporttest {

class Chromium {
 public:
  // Starts the browser with a fresh profile in `profile` and its log in
  // `log`; false, with the reason in `problem`, when it cannot be started.
  bool start(const std::filesystem::path& profile, const std::filesystem::path& log, std::string& problem);
  ~Chromium();

  // Opens a page target and attaches to it; later calls go to that page.
  bool openPage(std::string& problem);
  // Sends a command and returns its response as JSON text, or "" when none
  // comes within `seconds`.
  std::string call(const std::string& method, const std::string& params = "{}", int seconds = 60);
  // Waits until an event of this name has come; false after `seconds`.
  bool waitFor(const std::string& method, int seconds = 60);
  // Evaluates an expression in the page, awaiting it when it is a promise;
  // returns its string value, or sets `problem`.
  std::string evaluate(const std::string& expression, std::string& problem, int seconds = 120);

  // Every event the browser sent, as JSON text.
  std::vector<std::string> events;

 private:
  bool send(const std::string& json);
  bool receive(int seconds, std::string& message);

  pid_t pid_ = -1;
  int toBrowser_ = -1, fromBrowser_ = -1;
  int nextId_ = 1;
  std::string session_;
  std::string buffer_;
};

// A JSON string literal of `text`.
std::string jsonString(const std::string& text);
// The string value of the first "key":"..." in a JSON text, unescaped; "" when absent.
std::string jsonField(const std::string& json, const std::string& key);
// Decodes base64.
std::string base64Decode(const std::string& text);

}  // namespace reporttest
