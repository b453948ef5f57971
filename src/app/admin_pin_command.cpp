/*
 * Replaces the administrator PIN from a terminal or from piped input. run_set_admin_pin reads two
 * lines, has admin_pin_refusal judge them and passes only an accepted pair to store_new_admin_pin.
 * On a terminal both reads happen inside one EchoOff, which shares g_saved_terminal with the
 * signal handler. So the settings are saved before the handlers go in, and the handlers go in
 * before echo goes off.
 */
#include "app/admin_pin_command.h"

#include "database/admin_change.h"
#include "database/admin_session.h"
#include "database/db_manager.h"
#include "settings/settings_registry.h"
#include "utils/text.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>

namespace qv {

namespace {

constexpr const char* kNothingChanged = " Nothing was changed.\n";

// The terminal's settings while echo is off, for the signal handler.
termios g_saved_terminal{};
constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_terminal_and_end(int signal_number)
{
    // Only calls allowed in a signal handler are made here; tcsetattr is one of them.
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    std::signal(signal_number, SIG_DFL);
    // The signal is blocked while its own handler runs, so this one stays pending and ends the
    // process by the default action once the handler returns. The parent then sees a death by
    // signal, not a normal exit.
    std::raise(signal_number);
}

// Echo off on the terminal for its lifetime; the settings come back when it
// ends and also when a signal ends the process meanwhile (Ctrl+C).
class EchoOff {
public:
    EchoOff()
    {
        // Without readable settings there is nothing to restore: active_ stays false and the
        // destructor does nothing.
        if (tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0)
            return;
        for (int signal_number : kEndingSignals) {
            struct sigaction action {};
            action.sa_handler = restore_terminal_and_end;
            sigemptyset(&action.sa_mask);
            sigaction(signal_number, &action, &previous_[index_of(signal_number)]);
        }
        termios quiet = g_saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the Enter key, so the second prompt starts on its own line although
        // the digits stay hidden.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH drops unread input, so keys typed before the prompt do not become part of the
        // PIN.
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        if (!active_)
            _restore_handlers();
    }
    ~EchoOff()
    {
        if (!active_)
            return;
        // The terminal comes first: a signal arriving between the two steps still meets the
        // restoring handler.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
        _restore_handlers();
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    // Takes only signals listed in kEndingSignals: SIGINT gives 0 and SIGQUIT 3, while an unlisted
    // one would give 4, past the end of previous_.
    static std::size_t index_of(int signal_number)
    {
        return static_cast<std::size_t>(
            std::find(kEndingSignals.begin(), kEndingSignals.end(), signal_number) - kEndingSignals.begin());
    }
    void _restore_handlers()
    {
        for (int signal_number : kEndingSignals)
            sigaction(signal_number, &previous_[index_of(signal_number)], nullptr);
    }

    std::array<struct sigaction, kEndingSignals.size()> previous_{};
    bool active_ = false;
};

// Gives nullopt only when input ends before a line; an empty line comes back as empty text and is
// left for admin_pin_refusal to turn down. Prompts go to standard error, which keeps standard
// output for the success message.
std::optional<std::string> read_line(const char* prompt, bool terminal)
{
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
    }
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    return trimmed(line);
}

} // namespace

std::string admin_pin_refusal(const std::string& pin, const std::string& again)
{
    if (pin == setting::kAdminPin.default_text)
        return "The factory PIN cannot be the new PIN.";
    // The empty test is needed because all_of is true for an empty text.
    if (pin.empty() || !std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "The PIN must be made of digits only.";
    // Five digits other than the factory PIN pass the digit test and stop here, as 5 is below 6.
    if (pin.size() < static_cast<std::size_t>(kCommandLinePinMinDigits))
        return "The PIN must have at least " + std::to_string(kCommandLinePinMinDigits) + " digits.";
    if (pin.size() > static_cast<std::size_t>(kMaxAdminPinLength))
        return "The PIN must have at most " + std::to_string(kMaxAdminPinLength) + " digits.";
    if (again != pin)
        return "The two PINs typed differ.";
    return {};
}

void store_new_admin_pin(DatabaseManager& db, const std::string& pin)
{
    AdminChange change(db);
    change.set_setting(setting::kAdminPin, pin);
    change.commit();
}

bool factory_admin_pin_in_place(DatabaseManager& db)
{
    // The PIN is stored hashed, so the factory text is verified against it instead of being
    // compared.
    return db.verify_admin_pin(setting::kAdminPin.default_text);
}

int run_set_admin_pin(DatabaseManager& db)
{
    const bool terminal = isatty(STDIN_FILENO) == 1;
    std::optional<std::string> pin;
    std::optional<std::string> again;
    {
        // This scope turns echo back on before any outcome is printed or the PIN is stored. With
        // piped input the optional stays empty and no terminal is touched.
        std::optional<EchoOff> echo_off;
        if (terminal)
            echo_off.emplace();
        pin = read_line("New administrator PIN (digits only): ", terminal);
        if (pin)
            again = read_line("The same PIN again: ", terminal);
    }
    if (!pin || !again) {
        std::cerr << "Two lines with the new PIN were expected." << kNothingChanged;
        return 1;
    }
    if (const std::string refusal = admin_pin_refusal(*pin, *again); !refusal.empty()) {
        std::cerr << refusal << kNothingChanged;
        return 1;
    }
    try {
        store_new_admin_pin(db, *pin);
    } catch (const std::exception& error) {
        std::cerr << "The PIN could not be stored: " << error.what() << "." << kNothingChanged;
        return 1;
    }
    std::cout << "The administrator PIN was changed." << std::endl;
    return 0;
}

} // namespace qv
