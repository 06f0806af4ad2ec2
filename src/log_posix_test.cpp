// The log on a disk that fills up, as Linux makes one for a test: a limit on
// the size of the files this process writes (RLIMIT_FSIZE) cuts a write
// short at the limit and fails the next one, as a full disk does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <optional>
#include <string>

#include "guncelle_test_yardimcisi.h"
#include "log.h"

namespace {

/// The file size limit of this process while it lives; beyond it a write is
/// short or fails with EFBIG instead of raising SIGXFSZ.
class DosyaBoyutuSiniri {
 public:
  explicit DosyaBoyutuSiniri(rlim_t sinir) {
    eskiIsleyici_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &eski_);
    rlimit r = eski_;
    r.rlim_cur = sinir;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &r) == 0;
  }
  ~DosyaBoyutuSiniri() {
    ::setrlimit(RLIMIT_FSIZE, &eski_);
    ::signal(SIGXFSZ, eskiIsleyici_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit eski_{};
  sighandler_t eskiIsleyici_;
  bool ok_ = false;
};

}  // namespace

// A line the disk took only in part leaves nothing of itself: once there is
// room again the next line starts where the dropped one would have, for the
// owner and for another copy writing to the same file.
TEST(LogDosyasi, LineCutShortByAFullDiskLeavesNoRemains) {
  for (bool sahip : {true, false}) {
    guncelle_test::GeciciDizin d;
    const std::string yol = d / "ajan.log";
    std::optional<LogDosyasi> calisan = LogDosyasi::ac(yol);
    std::optional<LogDosyasi> ikinci = LogDosyasi::ac(yol);
    ASSERT_TRUE(calisan && ikinci);
    LogDosyasi& yazan = sahip ? *calisan : *ikinci;
    const std::string ad = sahip ? "owner" : "another copy";
    ASSERT_TRUE(yazan.yaz("bir\n"));
    {
      DosyaBoyutuSiniri dolu(10);  // room for 6 bytes more
      ASSERT_TRUE(dolu.ok());
      EXPECT_FALSE(yazan.yaz("uzun bir satir\n")) << ad;
      EXPECT_EQ(guncelle_test::dosyaOku(yol), "bir\n") << ad;
      EXPECT_FALSE(yazan.yaz("baska bir satir\n")) << ad;
      EXPECT_TRUE(yazan.yaz("kisa\n")) << ad;  // what fits is written
    }
    EXPECT_TRUE(yazan.yaz("iki\n")) << ad;
    EXPECT_EQ(guncelle_test::dosyaOku(yol), "bir\nkisa\niki\n") << ad;
  }
}
