// How the CUPS layer says a CUPS printer's and job's state in the flags of
// the Windows records (PRINTER_INFO_2, JOB_INFO_1), so that the printing
// core reads one kind of state whatever the spooler.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "spooler.h"

/// The printer flag of one printer-state-reasons keyword ("media-empty-error"
/// and so on). A keyword this layer has no word for is logged once; it is an
/// error unless it is only a warning or a report.
spooler::DWORD cupsNedenBayragi(std::string_view anahtar);

/// The printer flags of printer-state (3 idle, 4 processing, 5 stopped),
/// printer-state-reasons and printer-is-accepting-jobs.
spooler::DWORD cupsYaziciBayraklari(int durum, const std::vector<std::string>& nedenler,
                                    bool isKabulEdiyor);

/// The job flags of job-state (3 pending ... 9 completed).
spooler::DWORD cupsIsBayraklari(int durum);
