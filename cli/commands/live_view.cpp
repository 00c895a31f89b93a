/*
 * Shows the live table full screen in a terminal and lets keys scroll, pause and reset it.
 * RunLiveView opens ncurses at run time, has TCursesScreen hold the terminal in curses mode, and
 * then loops: wait for a key, a signal or the next tick, refresh the table on a tick unless
 * paused, and draw. TLiveView adds the selection, scroll position and notes to TLiveTable; Draw
 * stores the lines it laid out, and Key moves the selection over those stored lines. Calls through
 * C() need Curses() to have given a library first, which TCursesScreen::Open checks.
 */
#include "live_view.h"

#include "live_table.h"
#include "selection.h"
#include "text.h"
#include "ticker.h"
#include "timestamp.h"

#include "platform/os/runtime_library.h"

// The function forms only: the library is opened at run time, not linked (see TCurses).
#define NCURSES_NOMACROS
#include <curses.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <unistd.h>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    using TClock = TTicker::TClock;
    constexpr auto NoteTime = std::chrono::seconds(5);
    // Wakes in a row that bring no key before the keyboard is given up, see RunLiveView.
    constexpr int EmptyWakesBeforeDeafness = 100;
    constexpr std::size_t MaxDetailLines = 3; // of the selected row's whole text

    // The local time with its zone, as a person at the terminal reads a clock.
    std::string localTime(std::chrono::system_clock::time_point time)
    {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
        std::tm local {};
        // A time that cannot be broken down into local time is shown as an ISO timestamp instead.
        if (localtime_r(&seconds, &local) == nullptr)
            return IsoTimestamp(time);
        std::array<char, 64> buffer {};
        const std::size_t n
            = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d %H:%M:%S %Z", &local);
        return std::string(buffer.data(), n);
    }

    // Numbered from 1, because curses keeps pair 0 for the terminal's default colours.
    enum TPair : short { WarnPair = 1, GoodPair, HeadingPair, AlarmPair };

    // ncurses, opened when the live view starts instead of linked: every other command would
    // otherwise load it and its terminfo library at each start.
    struct TCurses {
        // Must stay the first member: members are initialised in the order of declaration, and the
        // lines below look their symbols up in it.
        os::TRuntimeLibrary Library { SENSORSCOPE_NCURSES_SONAME };
        decltype(&::newterm) Newterm = Library.Symbol("newterm");
        decltype(&::endwin) Endwin = Library.Symbol("endwin");
        decltype(&::delscreen) Delscreen = Library.Symbol("delscreen");
        decltype(&::tigetstr) Tigetstr = Library.Symbol("tigetstr");
        decltype(&::cbreak) Cbreak = Library.Symbol("cbreak");
        decltype(&::noecho) Noecho = Library.Symbol("noecho");
        decltype(&::nonl) Nonl = Library.Symbol("nonl");
        decltype(&::keypad) Keypad = Library.Symbol("keypad");
        decltype(&::nodelay) Nodelay = Library.Symbol("nodelay");
        decltype(&::set_escdelay) SetEscdelay = Library.Symbol("set_escdelay");
        decltype(&::curs_set) CursSet = Library.Symbol("curs_set");
        decltype(&::has_colors) HasColors = Library.Symbol("has_colors");
        decltype(&::start_color) StartColor = Library.Symbol("start_color");
        decltype(&::use_default_colors) UseDefaultColors = Library.Symbol("use_default_colors");
        decltype(&::init_pair) InitPair = Library.Symbol("init_pair");
        decltype(&::erase) Erase = Library.Symbol("erase");
        decltype(&::refresh) Refresh = Library.Symbol("refresh");
        decltype(&::attrset) Attrset = Library.Symbol("attrset");
        decltype(&::mvaddstr) Mvaddstr = Library.Symbol("mvaddstr");
        decltype(&::getch) Getch = Library.Symbol("getch");
        // These three are variables of the library, so what is kept is their address. They are
        // read anew at each use: newterm sets them, and LINES and COLS change when the terminal is
        // resized.
        WINDOW** Stdscr = Library.Symbol("stdscr");
        int* Lines = Library.Symbol("LINES");
        int* Cols = Library.Symbol("COLS");
    };

    // Null where the library or one of its names is missing: watch then prints lines. Opened
    // at the first call and kept for the life of the process.
    const TCurses* Curses()
    {
        static const TCurses curses;
        // Asked after the constructor has looked up all names, so one missing symbol is enough to
        // give null, at this and later calls.
        return curses.Library.Complete() ? &curses : nullptr;
    }

    // Set once Curses() has given a library: the calls below go through it.
    const TCurses& C()
    {
        return *Curses();
    }

    attr_t colourPair(short pair) noexcept
    {
        // Shifts the pair number into the colour bits of an attribute, so pair 2 becomes 0x200;
        // the mask keeps it out of the bits for bold, reverse and the like.
        return NCURSES_BITS(static_cast<attr_t>(pair), 0) & A_COLOR;
    }

    bool canAddressCursor() noexcept
    {
        // tigetstr gives null for a capability the terminal lacks and -1, cast to a pointer, for a
        // name that is no string capability. It asks about the current terminal, so newterm must
        // have run.
        const char* cup = C().Tigetstr("cup");
        return cup != nullptr && reinterpret_cast<std::intptr_t>(cup) != -1;
    }

    // The terminal in curses mode while it lives; as it was before, whatever ends the view.
    class TCursesScreen {
    public:
        TCursesScreen(const TCursesScreen&) = delete;
        TCursesScreen& operator=(const TCursesScreen&) = delete;

        // Null where the terminal has no terminfo entry.
        static std::unique_ptr<TCursesScreen> Open()
        {
            if (Curses() == nullptr)
                return nullptr;
            FILE* tty = nullptr;
            FILE* input = stdin;
            // With standard input redirected, keys are read from the controlling terminal instead.
            // If that cannot be opened, input stays stdin and the view runs without keys.
            if (isatty(STDIN_FILENO) == 0) {
                tty = std::fopen("/dev/tty", "re");
                if (tty != nullptr)
                    input = tty;
            }
            // newterm returns null on failure, where initscr would end the process; that leaves
            // the caller a chance to go on without the view.
            SCREEN* screen = C().Newterm(nullptr, stdout, input);
            // A terminal that cannot place the cursor (dumb, a printer) cannot redraw in place.
            if (screen != nullptr && !canAddressCursor()) {
                // The terminal is already in curses mode here, so it is put back before the screen
                // is freed. Setting null then shares the clean-up below with a failed newterm.
                C().Endwin();
                C().Delscreen(screen);
                screen = nullptr;
            }
            if (screen == nullptr) {
                if (tty != nullptr)
                    std::fclose(tty);
                return nullptr;
            }
            // A descriptor of -1 stands for no keyboard to wait on.
            const bool keys = isatty(fileno(input)) != 0;
            // The constructor is private, so std::make_unique could not call it.
            return std::unique_ptr<TCursesScreen>(
                new TCursesScreen(screen, tty, keys ? fileno(input) : -1));
        }

        ~TCursesScreen()
        {
            // The order matters: endwin restores the terminal while the screen still exists, and
            // the input stream is closed after the screen that reads from it is gone.
            C().Endwin();
            C().Delscreen(screen_);
            if (tty_ != nullptr)
                std::fclose(tty_);
        }

        [[nodiscard]] int InputFd() const noexcept { return inputFd_; }
        void StopListening() noexcept { inputFd_ = -1; }

    private:
        TCursesScreen(SCREEN* screen, FILE* tty, int inputFd)
            : screen_(screen)
            , tty_(tty)
            , inputFd_(inputFd)
        {
            C().Cbreak();
            C().Noecho();
            C().Nonl();
            // Has arrow and paging keys arrive as single KEY_ codes, which TLiveView::Key expects,
            // instead of escape sequences.
            C().Keypad(*C().Stdscr, TRUE);
            // getch then returns ERR when no key is waiting. RunLiveView reads keys until ERR and
            // would otherwise hang there, with no more refreshes.
            C().Nodelay(*C().Stdscr, TRUE);
            // Milliseconds to wait after an Escape for the rest of a key's sequence.
            C().SetEscdelay(25);
            C().CursSet(0);
        }

        SCREEN* screen_;
        FILE* tty_;
        int inputFd_;
    };

    // Text for a terminal whose character set is not UTF-8: each character beyond ASCII as "?".
    std::string asciiOnly(std::string_view text)
    {
        std::string out;
        // Continuation bytes are dropped, so a character of several bytes gives one question mark:
        // "°C" becomes "?C". The count of characters stays the same, and with it the alignment of
        // the columns.
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80U)
                out += c;
            else if ((byte & 0xC0U) != 0x80U)
                out += '?';
        }
        return out;
    }

    // State of the view between draws. Keys act on body_ as the last Draw left it, so Draw has to
    // follow a Refresh or a handled key for the change to show. The options, the manager and the
    // output's Io are held by reference and must outlive the view.
    class TLiveView {
    public:
        TLiveView(const TOutput& out, const TWatchOptions& options, TSensorManager& manager,
            bool utf8, bool colour)
            : io_(out.Io())
            , options_(options)
            , manager_(manager)
            , utf8_(utf8)
            , colour_(colour)
            , table_(options, utf8 ? TLiveGlyphs::Unicode() : TLiveGlyphs::Ascii())
        { }

        void Refresh()
        {
            table_.Refresh(CurrentSensors(manager_));
            ++refreshes_;
            time_ = localTime(io_.Now());
            // A refresh without news leaves the earlier note alone, so it stays for its full
            // NoteTime.
            if (!table_.Notes().empty()) {
                note_.clear();
                for (const std::string& n : table_.Notes())
                    note_.append(note_.empty() ? "" : "  ").append(n);
                noteUntil_ = now() + NoteTime;
            }
        }

        [[nodiscard]] bool Done() const noexcept
        {
            // Counts refreshes, not ticks, so time spent paused does not use up the count. Without
            // a count the view runs until a key or a signal ends it.
            return options_.Count && refreshes_ >= *options_.Count;
        }

        [[nodiscard]] bool Paused() const noexcept { return paused_; }

        // Handles one key; false when it asks to quit.
        bool Key(int key)
        {
            // A page is one line less than the table's height without detail lines: 24 screen
            // lines give 21, and a page of 20. At least 1, so that paging still moves on a tiny
            // screen.
            const int page = std::max(1, bodyHeight() - 1);
            switch (key) {
            case 'q':
            case 'Q':
                return false;
            case 'r':
            case 'R':
                table_.ResetStatistics();
                break;
            case ' ':
                paused_ = !paused_;
                break;
            case KEY_UP:
                select(-1);
                break;
            case KEY_DOWN:
                select(1);
                break;
            case KEY_PPAGE:
                select(-page);
                break;
            case KEY_NPAGE:
                select(page);
                break;
            case KEY_HOME:
                // Further than any list is long; select clamps it to the first or last line.
                select(-(1 << 30));
                break;
            case KEY_END:
                select(1 << 30);
                break;
            default:
                break;
            }
            return true;
        }

        void Draw()
        {
            // Read at each draw, so a resized terminal gets a new layout. At least 1 column is
            // assumed.
            const int width = std::max(*C().Cols, 1);
            const auto w = static_cast<std::size_t>(width);
            C().Erase();
            std::string title = Concat({ "sensorscope-cli watch  every ",
                FormatValue(options_.Interval, TUnit::Second), "  ", time_ });
            if (paused_)
                title += "  (paused)";
            put(0, FitText(title, w, ellipsis()), A_BOLD);
            if (*C().Lines > 1)
                put(1, table_.Header(w).Text, A_REVERSE);

            body_ = table_.Body(w);
            selected_
                = readingLine(std::clamp<int>(selected_, 0, static_cast<int>(body_.size()) - 1), 1);
            // Comes after the selection is settled, whose text it shows, and before the height,
            // which shrinks by the lines it takes.
            const std::vector<std::string> detail = detailLines(w);
            const int height = bodyHeight(detail.size());
            const int most = std::max(0, static_cast<int>(body_.size()) - height);
            // The selected row stays on the screen, with its device's heading where it fits.
            offset_
                = std::clamp(offset_, selected_ - height + 1, selected_ - (selected_ > 0 ? 1 : 0));
            // Keeps the last screenful filled when the body got shorter or the screen taller: with
            // 50 lines and a height of 20 the offset is at most 30.
            offset_ = std::clamp(offset_, 0, most);
            for (int row = 0; row < height; ++row) {
                const auto index = static_cast<std::size_t>(offset_ + row);
                if (index >= body_.size())
                    break;
                attr_t attrs = attributes(body_[index].Style);
                if (static_cast<int>(index) == selected_)
                    attrs |= A_REVERSE;
                put(2 + row, body_[index].Text, attrs);
            }
            // The detail sits right above the status line: on 24 lines with 2 of detail it takes
            // 21 and 22, and the table ends at 20. The loop's bound keeps it off the title and
            // header.
            const int first = *C().Lines - static_cast<int>(detail.size()) - 1;
            for (std::size_t i = 0; i < detail.size() && first + static_cast<int>(i) > 1; ++i)
                put(first + static_cast<int>(i), detail[i], A_NORMAL);
            if (*C().Lines > 2)
                put(*C().Lines - 1, FitText(status(body_.size(), height), w, ellipsis()), A_DIM);
            C().Refresh();
        }

    private:
        static TClock::time_point now() { return TClock::now(); }

        // The lines the table gets: the screen less the title, the header, the detail of the
        // selected row and the status line.
        [[nodiscard]] static int bodyHeight(std::size_t detail = 0) noexcept
        {
            return std::max(0, *C().Lines - 3 - static_cast<int>(detail));
        }

        // The nearest line from `line` in direction `step` that is a reading's, not a heading;
        // `line` where there is none.
        [[nodiscard]] int readingLine(int line, int step) const noexcept
        {
            for (int i = line; i >= 0 && i < static_cast<int>(body_.size()); i += step) {
                if (body_[static_cast<std::size_t>(i)].Row != TLiveLine::NoRow)
                    return i;
            }
            for (int i = line; i >= 0 && i < static_cast<int>(body_.size()); i -= step) {
                if (body_[static_cast<std::size_t>(i)].Row != TLiveLine::NoRow)
                    return i;
            }
            return std::max(0, line);
        }

        void select(int by)
        {
            const int last = static_cast<int>(body_.size()) - 1;
            // Sums in long and clamps before narrowing, so the large steps of Home and End stay in
            // range. With no lines drawn yet the result is 0.
            const long wanted = static_cast<long>(selected_) + by;
            selected_ = readingLine(
                static_cast<int>(std::clamp<long>(wanted, 0, std::max(last, 0))), by < 0 ? -1 : 1);
        }

        // The selected row whole, wrapped to the width, where the screen has room for it; a
        // note of sensors that came or went instead, for a while.
        [[nodiscard]] std::vector<std::string> detailLines(std::size_t width) const
        {
            // A low screen keeps its lines for the table. status shows the note there instead and
            // tests the same limit of 8, so the two have to change together.
            if (*C().Lines < 8)
                return {};
            std::string text;
            if (!note_.empty() && now() < noteUntil_)
                text = note_;
            else if (selected_ >= 0 && static_cast<std::size_t>(selected_) < body_.size())
                text = table_.Detail(body_[static_cast<std::size_t>(selected_)].Row);
            std::vector<std::string> lines = WrapText(text, width);
            if (lines.size() > MaxDetailLines) {
                lines.resize(MaxDetailLines);
                // Marks that text is missing even where the last line has room: a short line gets
                // a blank and the ellipsis, while a full one loses its last character to it.
                lines.back()
                    = FitText(lines.back() + " " + std::string(ellipsis()), width, ellipsis());
            }
            return lines;
        }
        [[nodiscard]] std::string_view ellipsis() const noexcept { return utf8_ ? "\u2026" : "~"; }

        std::string status(std::size_t lines, int height) const
        {
            if (!note_.empty() && now() < noteUntil_ && *C().Lines < 8)
                return note_;
            std::string text = "q quit  r reset  space pause";
            if (lines > static_cast<std::size_t>(height)) {
                text += Concat({ "  ", utf8_ ? "\u2191\u2193" : "up/down",
                    " PgUp PgDn Home End  lines ", std::to_string(offset_ + 1), "-",
                    std::to_string(
                        std::min<std::size_t>(lines, static_cast<std::size_t>(offset_ + height))),
                    " of ", std::to_string(lines) });
            }
            return text;
        }

        [[nodiscard]] attr_t attributes(TLiveStyle style) const noexcept
        {
            // Without colour a pair adds nothing, so the styles fall back on bold and dim to stand
            // apart from plain rows.
            const auto pair = [this](short p) { return colour_ ? colourPair(p) : A_NORMAL; };
            switch (style) {
            case TLiveStyle::Heading:
                return A_BOLD | static_cast<attr_t>(pair(HeadingPair));
            case TLiveStyle::Header:
                return A_REVERSE;
            case TLiveStyle::Failed:
                return colour_ ? static_cast<attr_t>(pair(WarnPair)) : A_DIM;
            case TLiveStyle::Alarm:
                return A_BOLD | static_cast<attr_t>(pair(AlarmPair));
            case TLiveStyle::Appeared:
                return colour_ ? static_cast<attr_t>(pair(GoodPair)) : A_BOLD;
            case TLiveStyle::Plain:
                break;
            }
            return A_NORMAL;
        }

        void put(int y, const std::string& text, attr_t attributes) const
        {
            C().Attrset(static_cast<int>(attributes));
            // Expects text already cut to the width, since curses would wrap a longer one onto the
            // next line. The temporary from asciiOnly lives until the call has returned.
            C().Mvaddstr(y, 0, utf8_ ? text.c_str() : asciiOnly(text).c_str());
            C().Attrset(A_NORMAL);
        }

        const TCliIo& io_;
        const TWatchOptions& options_;
        TSensorManager& manager_;
        bool utf8_;
        bool colour_;
        TLiveTable table_;
        std::int64_t refreshes_ = 0;
        std::string time_;
        std::string note_;
        TClock::time_point noteUntil_ {};
        bool paused_ = false;
        // The body line shown at the top of the table area.
        int offset_ = 0;
        int selected_ = 0; // the line of the body that is selected
        std::vector<TLiveLine> body_;
    };
} // namespace

// Returns false when the screen could not be opened, with nothing drawn, so the caller can print
// in another way. True means the view ran and was ended by its count, a key or a stop signal.
bool RunLiveView(const TOutput& out, const TWatchOptions& options, TStopSignals& signals)
{
    TSensorManager& manager = ActiveManager();
    // The result is not kept, as the table picks again at each refresh. Called before the screen
    // opens, so anything it prints goes to the ordinary terminal.
    if (!options.Pick.All())
        PickSensors(CurrentSensors(manager), options.Pick);

    // Has to come before nl_langinfo and newterm, which both go by the locale in force; a program
    // starts in the C locale, whose character set is not UTF-8.
    std::setlocale(LC_CTYPE, "");
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // Owned here, so each way out below, an exception included, gives the terminal back through
    // the destructor.
    const std::unique_ptr<TCursesScreen> screen = TCursesScreen::Open();
    if (!screen)
        return false;
    // has_colors asks about the open screen, so it cannot be moved above Open.
    const bool colour = UseColour(out.Io()) && C().HasColors();
    if (colour) {
        C().StartColor();
        // Makes -1 valid in init_pair as the terminal's own background; it needs start_color
        // before it.
        C().UseDefaultColors();
        C().InitPair(WarnPair, COLOR_YELLOW, -1);
        C().InitPair(GoodPair, COLOR_GREEN, -1);
        C().InitPair(HeadingPair, COLOR_CYAN, -1);
        C().InitPair(AlarmPair, COLOR_RED, -1);
    }

    TLiveView view(out, options, manager, utf8, colour);
    const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(options.Interval));
    TTicker ticker(interval, TClock::now());
    // The first reading is shown at once instead of after one interval. With a count of 1 the loop
    // below is not entered and the view closes right after this draw.
    view.Refresh();
    view.Draw();
    int emptyWakes = 0;
    while (!view.Done()) {
        // Fixed once per tick, so keys do not put off the next refresh: with 2 s to go, a key
        // after 0.5 s leaves a wait of 1.5 s.
        const auto deadline = TClock::now() + ticker.WaitFrom(TClock::now());
        for (;;) {
            const auto left = std::max(deadline - TClock::now(), std::chrono::nanoseconds {});
            const TStopSignals::TWake wake = signals.Wait(left, screen->InputFd());
            if (wake == TStopSignals::TWake::Stop)
                return true;
            if (wake == TStopSignals::TWake::Timeout)
                break;
            bool any = false;
            // Takes all waiting keys before drawing, so a held arrow key costs one draw per batch.
            // A resize can arrive here as a key too; Key ignores it, and the draw below uses the
            // new size.
            for (int key = C().Getch(); key != ERR; key = C().Getch()) {
                any = true;
                if (!view.Key(key))
                    return true;
            }
            // A terminal that hung up stays readable with nothing to read.
            emptyWakes = any || wake == TStopSignals::TWake::Signal ? 0 : emptyWakes + 1;
            // Such a terminal would wake the wait at once each time and keep the processor busy.
            // From the 101st empty wake in a row the keyboard is no longer waited on, and the view
            // runs on by its ticks and signals.
            if (emptyWakes > EmptyWakesBeforeDeafness)
                screen->StopListening();
            view.Draw();
        }
        // Ticks go on while paused, but read nothing; the rows and the time in the title stay as
        // they were.
        if (!view.Paused())
            view.Refresh();
        view.Draw();
    }
    return true;
}

} // namespace sensorscope::cli
