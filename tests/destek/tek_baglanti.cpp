#include "tek_baglanti.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "http_kayit.h"
#include "isci_havuzu.h"
#include "soket_cifti.h"

namespace http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

std::string tekBaglantiyiIsle(const Yonlendirici& yonlendirici, std::string_view girdi,
                              OturumAyarlari ayarlar) {
  asio::io_context ioc;  // it starts the socket library where needed
  OturumKaydi kayit;
  // No pool threads: the handler runs in place, on this thread.
  IsciHavuzu::Ayarlar havuzunki;
  havuzunki.serbest = 0;
  IsciHavuzu havuz(
      [](std::chrono::milliseconds) -> std::optional<std::size_t> { return std::nullopt; },
      havuzunki);
  error_code ec;
  auto [sunucuUcu, istemciUcu] = soket::ciftAc(ec);
  if (ec) throw boost::system::system_error(ec, "ciftAc");
  tcp::socket sunucuSoketi(ioc);
  sunucuSoketi.assign(tcp::v4(), sunucuUcu);
  tcp::socket istemci(ioc);
  istemci.assign(tcp::v4(), istemciUcu);

  // What fits the socket's buffer is written before serving starts, the
  // rest as the server reads, and the replies are read as they come.
  std::string cikti;
  std::size_t yazilan = 0;
  error_code e;
  istemci.non_blocking(true);
  while (yazilan < girdi.size() && !e)
    yazilan += istemci.write_some(asio::buffer(girdi.data() + yazilan, girdi.size() - yazilan), e);
  std::array<char, 4096> parca;
  std::function<void()> oku = [&] {
    istemci.async_read_some(asio::buffer(parca), [&](error_code ec, std::size_t n) {
      cikti.append(parca.data(), n);
      if (!ec) oku();
    });
  };
  if (e == asio::error::would_block) {
    asio::async_write(istemci, asio::buffer(girdi.data() + yazilan, girdi.size() - yazilan),
                      [&](error_code, std::size_t) {
                        error_code yoksay;
                        istemci.shutdown(tcp::socket::shutdown_send, yoksay);
                      });
  } else {
    istemci.shutdown(tcp::socket::shutdown_send, e);
  }
  oku();
  std::make_shared<Oturum>(OturumOrtami{&yonlendirici, &ayarlar, &havuz, &kayit},
                           std::move(sunucuSoketi))
      ->basla();
  // No work guard: run() returns once the connection has closed. A failed
  // completion handler takes only its connection, as in the server.
  for (;;) {
    try {
      ioc.run();
      break;
    } catch (const std::exception&) {
    }
  }
  return cikti;
}

}  // namespace http
