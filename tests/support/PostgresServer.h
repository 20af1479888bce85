// A PostgreSQL server of the test's own: a fresh cluster in a temporary
// folder (initdb), reached only through a Unix socket in that folder (no
// TCP), run as the `postgres` user when the test runs as root, and stopped
// and removed at the end.
#pragma once

#include <glob.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quillet::test {

class PostgresServer {
  public:
    PostgresServer() {
        glob_t g{};
        if (::glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
            bin_ = g.gl_pathv[g.gl_pathc - 1];
            bin_.resize(bin_.size() - std::string("pg_ctl").size());
        }
        ::globfree(&g);
        char name[] = "/tmp/quillet-pg-XXXXXX";
        if (bin_.empty() || !::mkdtemp(name)) return;
        dir_ = name;
        if (::getuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw || ::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
            asUser_ = "runuser -u postgres -- ";
            user_ = "postgres";
        } else {
            const passwd* pw = ::getpwuid(::getuid());
            user_ = pw ? pw->pw_name : "postgres";
        }
        ready_ = sh(bin_ + "initdb -D " + dir_ + "/data -A trust -U " + user_ +
                    " -E UTF8 --no-sync >" + dir_ + "/initdb.log 2>&1") &&
                 start();
    }
    ~PostgresServer() {
        stop();
        if (!dir_.empty()) sh("rm -rf '" + dir_ + "'");
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Why not, when the server could not be made.
    bool ready() const { return ready_; }
    std::string log() const { return dir_ + "/server.log"; }
    // The URI a program connects with: the socket folder as the host.
    std::string url() const { return "postgresql:///postgres?host=" + dir_ + "&user=" + user_; }

    bool start() {
        return sh(bin_ + "pg_ctl -D " + dir_ + "/data -l " + dir_ +
                  "/server.log -w -t 60 -o \"-k " + dir_ + " -c listen_addresses=''\" start" +
                  " >/dev/null 2>&1");
    }
    bool stop() {
        if (dir_.empty()) return false;
        return sh(bin_ + "pg_ctl -D " + dir_ + "/data -m fast -w -t 60 stop >/dev/null 2>&1");
    }
    // One SQL command through psql; its output (unaligned, no header).
    std::string query(const std::string& sql) const {
        const std::string out = dir_ + "/query.out";
        const std::string command = asUser_ + bin_ + "psql -X -q -A -t -h " + dir_ + " -U " +
                                    user_ + " -d postgres -c \"" + sql + "\" >" + out + " 2>&1";
        [[maybe_unused]] const int rc = std::system(command.c_str());
        FILE* f = std::fopen(out.c_str(), "r");
        std::string text;
        if (f) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
            std::fclose(f);
        }
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // One SQL command through psql, left running (a lock held by another
    // session); ended with terminate().
    void queryInBackground(const std::string& sql) const {
        sh(bin_ + "psql -X -q -h " + dir_ + " -U " + user_ + " -d postgres -c \"" + sql +
           "\" >/dev/null 2>&1 &");
    }
    // Ends every other session.
    void terminate() const {
        query("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
              " WHERE pid <> pg_backend_pid() AND backend_type = 'client backend'");
    }

  private:
    bool sh(const std::string& command) const {
        return std::system((asUser_ + command).c_str()) == 0;
    }

    std::string bin_, dir_, user_, asUser_;
    bool ready_ = false;
};

}  // namespace quillet::test
