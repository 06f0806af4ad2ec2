// The registry of a server's open connections: closing the server cuts
// them, a shortage of descriptors closes the idle ones that waited longest,
// and a close waits for the handlers already running to send their replies.
// It knows a connection only by its socket and what it keeps of it here
// (KayitliBaglanti), not by the session that serves it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <unordered_set>

#include <boost/asio/ip/tcp.hpp>
#include <boost/intrusive/list.hpp>

namespace http {

/// A registered connection: its socket's descriptor and what the registry
/// keeps of it. The session that serves the connection holds one.
class KayitliBaglanti {
 public:
  using Tanimlayici = boost::asio::ip::tcp::socket::native_handle_type;

  explicit KayitliBaglanti(Tanimlayici yerel) : yerel_(yerel) {}
  KayitliBaglanti(const KayitliBaglanti&) = delete;
  KayitliBaglanti& operator=(const KayitliBaglanti&) = delete;

  /// From any thread: cuts the connection at once (its pending steps fail
  /// and close it), unless it is closed already.
  void kes();
  /// Marks the connection closed; false if it was already. After it, kes()
  /// leaves the descriptor alone (it may be another connection's by then).
  bool kapanisiIsaretle();
  /// Whether the connection's handler is running. Written only by the
  /// registry, under its lock, on calls the connection's own session makes,
  /// so that session may read it without the lock.
  bool isleyicide() const { return isleyicide_; }

 private:
  friend class OturumKaydi;

  const Tanimlayici yerel_;
  std::mutex kesKilidi_;
  bool kapali_ = false;  // under kesKilidi_
  // The registry's, under its lock.
  boost::intrusive::list_member_hook<> bostaKancasi_;
  std::chrono::steady_clock::time_point bostaSaati_;
  bool isleyicide_ = false;
};

class OturumKaydi {
 public:
  OturumKaydi() = default;
  OturumKaydi(const OturumKaydi&) = delete;
  OturumKaydi& operator=(const OturumKaydi&) = delete;

  /// False once the server is closing: the connection is to end at once.
  bool ekle(KayitliBaglanti* b);
  void cikar(KayitliBaglanti* b);
  /// The connection waits for the first byte of a request (fresh or kept alive).
  void bostaOldu(KayitliBaglanti* b);
  void bostaBitti(KayitliBaglanti* b);
  /// False once the server is closing: the handler must not start.
  bool isleyiciBasliyor(KayitliBaglanti* b);
  /// The handler's reply is out, or its connection ended.
  void isleyiciBitti(KayitliBaglanti* b);
  /// Cuts up to `n` idle connections, those that waited longest first, none
  /// idle only a moment (as of `simdi`) or with a request arrived; how many.
  std::size_t bostalariKes(std::size_t n, std::chrono::steady_clock::time_point simdi =
                                              std::chrono::steady_clock::now());
  std::size_t sayi() const;
  bool kapaniyor() const;
  /// Cuts every connection that is not in a handler; waits up to `sure` for
  /// those that are to send their replies (not when called from inside a
  /// handler), then cuts the rest.
  void kapat(std::chrono::milliseconds sure);

 private:
  using BostaListesi = boost::intrusive::list<
      KayitliBaglanti,
      boost::intrusive::member_hook<KayitliBaglanti, boost::intrusive::list_member_hook<>,
                                    &KayitliBaglanti::bostaKancasi_>,
      boost::intrusive::constant_time_size<false>>;

  void isleyicidenCik(KayitliBaglanti* b);  // with kilit_ held

  mutable std::mutex kilit_;
  std::condition_variable isleyiciYok_;
  std::unordered_set<KayitliBaglanti*> hepsi_;
  // The idle connections, oldest first, linked through their own hooks: a
  // connection going idle and back for every request allocates nothing.
  BostaListesi bosta_;
  std::size_t isleniyor_ = 0;
  std::atomic<bool> kapaniyor_{false};  // written under kilit_
};

}  // namespace http
