/*
 * Serves a paced zip at kTestFilePath and sends every other path to the site; handle, setRate and
 * the readers share the rate and the latest GET's body under one lock.
 */
#include "tools/hotspot/static_host.h"

namespace hotspot {

HttpResponse StaticHost::handle(const HttpRequest& request) {
  if (request.path != kTestFilePath) return site_.handle(request);
  if (request.method != "GET" && request.method != "HEAD") return HttpResponse::text(405, "GET or HEAD\n");
  std::lock_guard lock(mu_);
  // The size is the rate times kFileSeconds, so at that rate the file takes about kFileSeconds.
  auto body = std::make_shared<PacedBody>(static_cast<uint64_t>(rate_ * kFileSeconds), rate_);
  if (request.method == "GET") last_ = body;
  HttpResponse response{200, {{"Content-Type", "application/zip"}}, {}};
  response.paced = std::move(body);
  return response;
}

double StaticHost::rate() const {
  std::lock_guard lock(mu_);
  return rate_;
}

void StaticHost::setRate(double bytesPerSecond) {
  std::lock_guard lock(mu_);
  if (bytesPerSecond > 0) rate_ = bytesPerSecond;
}

std::shared_ptr<PacedBody> StaticHost::lastDownload() const {
  std::lock_guard lock(mu_);
  return last_;
}

}  // namespace hotspot
