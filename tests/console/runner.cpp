#include "runner.hpp"

#include <fcntl.h>
#include <sys/wait.h>

#include <system_error>

namespace console {

using namespace std::chrono_literals;

Config& TheConfig()
{
    static Config config;
    return config;
}

bool Ran::Exited(int code) const
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

std::string Ran::Describe() const
{
    return (status ? DescribeStatus(*status) : std::string("did not start or did not end")) +
           ", standard output: " + Escaped(out) + ", standard error: " + Escaped(err);
}

Ran RunCommand(const std::vector<std::string>& argv, Clock::duration patience)
{
    Ran ran;
    Pipe out = MakePipe(O_NONBLOCK);
    Pipe err = MakePipe(O_NONBLOCK);
    std::optional<Child> child;
    try {
        child.emplace(Launch(argv)
                          .Open(0, "/dev/null", O_RDONLY)
                          .Dup(out.writer.Get(), 1)
                          .Dup(err.writer.Get(), 2));
    } catch (const std::system_error& error) {
        ran.err = error.what();
        return ran;
    }
    out.writer.Reset();
    err.writer.Reset();
    // Read both until every writer is gone, then take the status.
    bool out_open = true;
    bool err_open = true;
    const bool drained = support::PollUntil(
        patience,
        [&] {
            out_open = out_open && ReadAvailable(out.reader, ran.out);
            err_open = err_open && ReadAvailable(err.reader, ran.err);
            return !out_open && !err_open;
        },
        std::chrono::milliseconds(5));
    ran.status = child->Ended(drained ? patience : Clock::duration::zero());
    return ran;
}

bool Eventually(const std::function<bool()>& condition, Clock::duration patience)
{
    // A screen changes at a person's pace: 20 ms between looks is plenty.
    return support::PollUntil(patience, condition, 20ms);
}

} // namespace console
