/*
 * Drives one cmd.exe session from start to exit by typing into its window and comparing the whole
 * screen, cursor included, after each step. A growing list of rows holds what must stand above the
 * current prompt, so a stray or missing row at one step also fails the later comparisons. Each
 * step waits for its expected screen before the next keys are typed.
 */
#include "command_prompt.hpp"

#include "screen.hpp"

namespace console {

void RunsTheProgramByNameAtANewPrompt(ConsoleWindow& window, const std::string& folder,
                                      const std::vector<PromptCommand>& more)
{
    // A fatal assertion inside Start returns only from Start; this wrapper ends the session here
    // too.
    ASSERT_NO_FATAL_FAILURE(window.Start("cmd.exe", folder));
    ConsoleWatch watch("cmd.exe");
    ASSERT_TRUE(window.FindWindow("cmd.exe"))
        << "no command prompt window appeared" << window.Evidence(watch);
    ASSERT_TRUE(watch.Attached()) << "the helper could not read the console"
                                  << window.Evidence(watch);

    // Whatever cmd shows above its first prompt stays as it is.
    const std::string prompt = folder + ">";
    ASSERT_TRUE(watch.Shows([&](const Screen& screen) {
        // Comparing the screen with CursorAfter of its own rows checks only the cursor, so the
        // rows above the prompt may hold anything. The empty test comes first because back() needs
        // a row.
        return !screen.rows.empty() && screen.rows.back() == prompt &&
               screen == CursorAfter(screen.rows);
    })) << "cmd's prompt, "
        << prompt << ", should show with the cursor after it" << window.Evidence(watch);
    std::vector<std::string> rows = watch.Current().rows;
    // The prompt row goes, because each expectation adds it again, alone or with a command after
    // it.
    rows.pop_back();
    // The rows so far, then `next`.
    const auto then = [&rows](const std::vector<std::string>& next) {
        // Copies rows as they are at the time of the call, so later additions to rows show up in
        // every later expectation.
        std::vector<std::string> all = rows;
        all.insert(all.end(), next.begin(), next.end());
        return all;
    };
    // The command typed, then what the program shows after it.
    const std::string name = TheConfig().program.stem().string();
    const auto program_shows = [&](const std::string& echo) {
        std::vector<std::string> shown{prompt + name};
        const std::vector<std::string> greeting = GreetingThen(echo).rows;
        shown.insert(shown.end(), greeting.begin(), greeting.end());
        return then(shown);
    };

    ASSERT_TRUE(window.TypeText(name) && window.Press({"Return"})) << "xdotool could not type";
    ASSERT_TRUE(watch.Shows(CursorAfter(program_shows(""))))
        << "below the command typed: a blank line, then the greeting with the cursor right "
           "after it"
        << window.Evidence(watch);
    ASSERT_TRUE(window.Press({"5"})) << "xdotool could not type";
    ASSERT_TRUE(watch.Shows(CursorAfter(program_shows("5"))))
        << "the 5 typed should be echoed after the greeting while the program waits"
        << window.Evidence(watch);
    ASSERT_TRUE(window.Press({"Return"})) << "xdotool could not type";
    rows = program_shows("5");
    // The blank row that stands between the program's last row and cmd's returning prompt.
    rows.emplace_back();
    ASSERT_TRUE(watch.Shows(CursorAfter(then({prompt}))))
        << "once the program has ended, cmd's prompt should come back below it"
        << window.Evidence(watch);

    // The status is asked for first, before a command from more can change it.
    std::vector<PromptCommand> commands{{"echo %ERRORLEVEL%", {"0"}}};
    commands.insert(commands.end(), more.begin(), more.end());
    for (const PromptCommand& typed : commands) {
        ASSERT_TRUE(window.TypeText(typed.command) && window.Press({"Return"}))
            << "xdotool could not type";
        // With the prompt C:\>, the first pass adds "C:\>echo %ERRORLEVEL%", "0" and a blank row,
        // and the screen must then end in a bare "C:\>".
        rows.push_back(prompt + typed.command);
        rows.insert(rows.end(), typed.rows.begin(), typed.rows.end());
        rows.emplace_back();
        EXPECT_TRUE(watch.Shows(CursorAfter(then({prompt}))))
            << "what cmd shows for " << typed.command << window.Evidence(watch);
    }

    ASSERT_TRUE(window.TypeText("exit") && window.Press({"Return"})) << "xdotool could not type";
    const std::optional<int> status = window.StartedEnded();
    ASSERT_TRUE(status) << "cmd still runs after exit" << window.Evidence(watch);
    EXPECT_TRUE(window.WindowGone())
        << "the window stays open after cmd ended" << window.Evidence(watch);
}

} // namespace console
