// The log's lines for the life of a test: while a catcher lives, the
// process's log is a file of its own in the temporary folder, read back from
// there; afterwards lines go to standard error again, where a test process's
// log is.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class LogYakalayici {
 public:
  /// Moves the log to a fresh file; throws when it cannot be opened.
  LogYakalayici();
  ~LogYakalayici();
  LogYakalayici(const LogYakalayici&) = delete;
  LogYakalayici& operator=(const LogYakalayici&) = delete;

  /// Every line written so far, each whole with its header and line feed.
  std::vector<std::string> satirlar() const;
  /// Their messages, without the "YYYY/MM/DD HH:MM:SS " header.
  std::vector<std::string> mesajlar() const;
  /// Ends the catch early: later lines go to standard error, and satirlar
  /// still reads what was caught.
  void birak();

 private:
  std::filesystem::path yol_;
  bool acik_ = false;
};
