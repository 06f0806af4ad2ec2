#include "log_yakalayici.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "log.h"

LogYakalayici::LogYakalayici() {
  std::random_device r;
  yol_ = std::filesystem::temp_directory_path() /
         ("tvr-log-" + std::to_string(r()) + std::to_string(r()) + ".log");
  if (!logAc(yol_.string())) throw std::runtime_error("log acilamadi: " + yol_.string());
  acik_ = true;
}

LogYakalayici::~LogYakalayici() {
  birak();
  std::error_code e;
  std::filesystem::remove(yol_, e);
  std::filesystem::remove(yol_.string() + ".1", e);
}

void LogYakalayici::birak() {
  if (!acik_) return;
  logKapat();
  acik_ = false;
}

std::vector<std::string> LogYakalayici::satirlar() const {
  std::ifstream f(yol_, std::ios::binary);
  const std::string icerik((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> v;
  for (std::size_t i = 0; i < icerik.size();) {
    const std::size_t son = icerik.find('\n', i);
    const std::size_t bitis = son == std::string::npos ? icerik.size() : son + 1;
    v.push_back(icerik.substr(i, bitis - i));
    i = bitis;
  }
  return v;
}

std::vector<std::string> LogYakalayici::mesajlar() const {
  std::vector<std::string> m;
  for (const auto& s : satirlar()) m.push_back(s.size() >= 20 ? s.substr(20) : s);
  return m;
}
