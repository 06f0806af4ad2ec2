// The words the agent says of a job and of a printer, from the spooler's
// JOB_INFO_1 and PRINTER_INFO_2 flags: no spooler call, only the rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spooler.h"

/// What the agent says of one of its jobs.
enum class IsDurumu { kuyrukta, gonderiliyor, bekletiliyor, hata, gonderildi, iptal, bilinmiyor };
/// The word the replies use: "kuyrukta", "gonderiliyor", ...
std::string_view durumAdi(IsDurumu d);

/// The state of a job, from its JOB_INFO_1 flags (nothing: the spooler no
/// longer knows the job), its printer's PRINTER_INFO_2 status and
/// attributes, and what was said of the job last time. A job last seen in
/// error or cancelled never becomes "sent" by leaving the queue.
IsDurumu isDurumu(std::optional<spooler::DWORD> isBayraklari, spooler::DWORD yaziciBayraklari,
                  spooler::DWORD yaziciNitelikleri, IsDurumu onceki, bool bitenIsleriTutar);

/// Why, in the agent's words and in a fixed order ("cevrimdisi",
/// "kagit-bitti", "kapak-acik", "kagit-sikisti", "serit-bitti",
/// "duraklatildi", "mudahale-gerekli", "hata"), from a job's and its
/// printer's flags; "hata" only for an error that no other word explains.
/// The job paths say "sure-doldu" after these words, and alone, of a job
/// the agent cancelled because its "son_sure" ran out.
std::vector<std::string> nedenler(spooler::DWORD isBayraklari, spooler::DWORD yaziciBayraklari,
                                  spooler::DWORD yaziciNitelikleri);

/// A printer's state: "hazir", "mesgul", "duraklatildi" or "hata".
std::string_view yaziciDurumu(spooler::DWORD bayraklar, spooler::DWORD nitelikler,
                              spooler::DWORD isSayisi);
