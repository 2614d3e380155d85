#pragma once
// Real peers of the HTTP client's authentication and proxy tests, each a Debian program started on
// 127.0.0.1 with a configuration written at test time: apache2 with Digest and Basic log-ins, squid
// as a proxy asking for Basic or Digest credentials, tinyproxy as a plain proxy. Their password files
// are made here. A peer that does not start fails the test (scripts/packages.txt installs them).

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/base/base64.h"
#include "platform/base/hex.h"
#include "platform/security/digest.h"
#include "tests/support/peer_process.h"

namespace hctest {

// apache2 serving dir()/www, "/digest/" behind Digest (realm "digest realm") and "/basic/" behind
// Basic (realm "basic realm"), both for the user and password given.
inline bool startApache(testsupport::PeerProcess& peer, const std::string& user,
                        const std::string& password) {
  std::string apache = testsupport::findProgram("apache2");
  if (apache.empty() || !peer.prepare("hc-apache")) return false;
  const std::string& d = peer.dir();
  peer.write("www/digest/a.txt", "digest a");
  peer.write("www/digest/b.txt", "digest b");
  peer.write("www/basic/a.txt", "basic a");
  peer.write("www/open.txt", "open");
  peer.write("digest.pw", user + ":digest realm:" +
                              base::hexEncode(security::md5(user + ":digest realm:" + password)) + "\n");
  peer.write("basic.pw", user + ":{SHA}" + base::base64Encode(security::sha1(password)) + "\n");
  std::string m = "/usr/lib/apache2/modules/";
  std::string conf = "ServerRoot " + d + "\nListen 127.0.0.1:" + std::to_string(peer.port()) + "\nPidFile " +
                     d + "/httpd.pid\nErrorLog " + d + "/error.log\n";
  for (const char* mod :
       {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "auth_digest"})
    conf += std::string("LoadModule ") + mod + "_module " + m + "mod_" + mod + ".so\n";
  conf += "Mutex file:" + d + " default\nDocumentRoot " + d + "/www\nServerName 127.0.0.1\n" +
          "<Location /digest>\n AuthType Digest\n AuthName \"digest realm\"\n AuthDigestDomain /digest/\n"
          " AuthUserFile " +
          d + "/digest.pw\n Require valid-user\n</Location>\n" +
          "<Location /basic>\n AuthType Basic\n AuthName \"basic realm\"\n AuthUserFile " + d +
          "/basic.pw\n Require valid-user\n</Location>\n";
  peer.write("httpd.conf", conf);
  return peer.start({apache, "-f", d + "/httpd.conf", "-DFOREGROUND"});
}

// squid asking for `scheme` ("basic" or "digest") proxy credentials (realm "proxy realm").
inline bool startSquid(testsupport::PeerProcess& peer, const std::string& scheme, const std::string& user,
                       const std::string& password) {
  std::string squid = testsupport::findProgram("squid");
  if (squid.empty() || !peer.prepare("hc-squid")) return false;
  const std::string& d = peer.dir();
  // squid started by root runs as its own user: it must read the folder and the password file.
  ::chmod(d.c_str(), 0755);
  std::string helper;
  if (scheme == "digest") {
    peer.write("proxy.pw", user + ":" + password + "\n");
    helper = "/usr/lib/squid/digest_file_auth " + d + "/proxy.pw";
  } else {
    std::string line;
    if (FILE* p = ::popen(("htpasswd -nb '" + user + "' '" + password + "'").c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) line += buf;
      ::pclose(p);
    }
    peer.write("proxy.pw", line);
    helper = "/usr/lib/squid/basic_ncsa_auth " + d + "/proxy.pw";
  }
  ::chmod((d + "/proxy.pw").c_str(), 0644);
  peer.write("squid.conf",
             "http_port 127.0.0.1:" + std::to_string(peer.port()) +
                 "\npid_filename none\ncache_log stdio:/dev/stderr\naccess_log none\ncache_store_log none\n"
                 "cache deny all\ncoredump_dir " +
                 d +
                 "\nnetdb_filename none\nshutdown_lifetime 0 seconds\n"
                 "acl SSL_ports port 1-65535\nacl CONNECT method CONNECT\n"
                 "auth_param " +
                 scheme + " program " + helper + "\nauth_param " + scheme +
                 " realm proxy realm\nacl authed proxy_auth REQUIRED\nhttp_access allow authed\n"
                 "http_access deny all\n");
  ::chmod((d + "/squid.conf").c_str(), 0644);
  return peer.start({squid, "-N", "-f", d + "/squid.conf"});
}

// tinyproxy forwarding http and tunnelling https for anyone on the loopback.
inline bool startTinyproxy(testsupport::PeerProcess& peer) {
  std::string tinyproxy = testsupport::findProgram("tinyproxy");
  if (tinyproxy.empty() || !peer.prepare("hc-tinyproxy")) return false;
  peer.write("tinyproxy.conf", "Port " + std::to_string(peer.port()) +
                                   "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nLogLevel Error\n"
                                   "MaxClients 20\n");
  return peer.start({tinyproxy, "-d", "-c", peer.dir() + "/tinyproxy.conf"});
}

}  // namespace hctest
