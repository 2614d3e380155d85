#pragma once
// HCInputStream: the stream the transport reads a request body from (a file or bytes in memory). It
// passes everything to the real stream, and on each read takes part in bandwidth throttling and
// counts the bytes it hands out.
//
// Read on the thread of the run loop the request's read stream is scheduled on. The request is held
// weakly: a stream outliving its request still reads, without throttling the request.

#include <memory>
#include <string>

#include "platform/net/body_stream.h"

class HCHTTPRequest;

class HCInputStream : public net::BodyStream {
 public:
  static std::shared_ptr<HCInputStream> inputStreamWithFileAtPath(
      const std::string& path, const std::shared_ptr<HCHTTPRequest>& request);
  static std::shared_ptr<HCInputStream> inputStreamWithData(std::string data,
                                                            const std::shared_ptr<HCHTTPRequest>& request);

  HCInputStream(std::shared_ptr<net::BodyStream> stream, std::weak_ptr<HCHTTPRequest> request)
      : stream_(std::move(stream)), request_(std::move(request)) {}

  bool open() override { return stream_->open(); }
  long read(char* buffer, size_t max) override;
  void close() override { stream_->close(); }
  base::ErrorPtr error() const override { return stream_->error(); }

  const std::shared_ptr<net::BodyStream>& stream() const { return stream_; }
  void setStream(std::shared_ptr<net::BodyStream> stream) { stream_ = std::move(stream); }
  std::shared_ptr<HCHTTPRequest> request() const { return request_.lock(); }
  void setRequest(std::weak_ptr<HCHTTPRequest> request) { request_ = std::move(request); }

 private:
  std::shared_ptr<net::BodyStream> stream_;
  std::weak_ptr<HCHTTPRequest> request_;
};
