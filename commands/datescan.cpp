/*
 * datescan.cpp --
 *
 *	The date parser.  Free-form text such as "Jan 3 10:30pm EST",
 *	"next monday", "2 weeks ago" or "20010203T101112" becomes seconds
 *	since the epoch, relative to a base time and a time zone.
 *
 *	A lexer with keyword tables turns the text into tokens; the parser
 *	reads the tokens one item at a time (a time of day, a zone, a date, a
 *	weekday, a named month, a relative offset, a compact date and time, a
 *	stardate or a bare number) with one token of look-ahead.  Where an
 *	item could either end or go on with the next token, it goes on, so
 *	"3 jan 2000" is one date and "10:00-0500" a time with its zone.  Each
 *	item fills in the parse state and counts itself; date arithmetic over
 *	the years 1902-2037 then turns the state into a time.  All arithmetic
 *	is done in 64 bits and every time handed to the calendar is checked to
 *	be a 32-bit time, so no text can make the result wrap.
 */

#include "commands/datescan.h"

#include <cctype>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

/*
 * ------------------------------------------------------------------------
 * Tokens and the lexer.
 * ------------------------------------------------------------------------
 */

enum DateTokenKind {
    TOKEN_END,         /* end of the text */
    TOKEN_NUMBER,      /* 1 to 5 digits, or "last" (-1) */
    TOKEN_LONGNUMBER,  /* 6 or more digits */
    TOKEN_AMPM,        /* 0 am, 1 pm */
    TOKEN_MONTHNAME,   /* 1-12 */
    TOKEN_WEEKDAY,     /* 0-6, Sunday 0 */
    TOKEN_MONTHS,      /* a unit counted in months */
    TOKEN_DAYS,        /* a unit counted in days */
    TOKEN_SECONDS,     /* a unit counted in seconds */
    TOKEN_NEXT,        /* "next" */
    TOKEN_AGO,         /* "ago" */
    TOKEN_EPOCH,       /* "epoch" */
    TOKEN_STARDATE,    /* "stardate" */
    TOKEN_ZONENAME,    /* a zone: minutes west */
    TOKEN_SUMMERZONE,  /* a daylight-saving zone: its standard offset */
    TOKEN_DST,         /* "dst" */
    TOKEN_WORD,        /* anything else: no item accepts it */
    TOKEN_CHAR,        /* any other byte: the value is the byte */
};

struct DateToken {
    DateTokenKind kind;
    int32_t value;
};

/* One keyword: its text, its token and the token's value. */
struct DateKeyword {
    const char *name;
    DateTokenKind kind;
    int32_t value;
};

static const DateKeyword monthsAndDays[] = {
    {"january", TOKEN_MONTHNAME, 1},   {"february", TOKEN_MONTHNAME, 2},
    {"march", TOKEN_MONTHNAME, 3},     {"april", TOKEN_MONTHNAME, 4},
    {"may", TOKEN_MONTHNAME, 5},       {"june", TOKEN_MONTHNAME, 6},
    {"july", TOKEN_MONTHNAME, 7},      {"august", TOKEN_MONTHNAME, 8},
    {"september", TOKEN_MONTHNAME, 9}, {"sept", TOKEN_MONTHNAME, 9},
    {"october", TOKEN_MONTHNAME, 10},  {"november", TOKEN_MONTHNAME, 11},
    {"december", TOKEN_MONTHNAME, 12}, {"sunday", TOKEN_WEEKDAY, 0},
    {"monday", TOKEN_WEEKDAY, 1},      {"tuesday", TOKEN_WEEKDAY, 2},
    {"tues", TOKEN_WEEKDAY, 2},        {"wednesday", TOKEN_WEEKDAY, 3},
    {"wednes", TOKEN_WEEKDAY, 3},      {"thursday", TOKEN_WEEKDAY, 4},
    {"thur", TOKEN_WEEKDAY, 4},        {"thurs", TOKEN_WEEKDAY, 4},
    {"friday", TOKEN_WEEKDAY, 5},      {"saturday", TOKEN_WEEKDAY, 6},
    {NULL, TOKEN_WORD, 0},
};

/* Time zones, in minutes west of UTC; a daylight-saving zone carries the
 * offset of its standard time. */
static const DateKeyword zones[] = {
    {"gmt", TOKEN_ZONENAME, 0},       {"ut", TOKEN_ZONENAME, 0},
    {"utc", TOKEN_ZONENAME, 0},       {"uct", TOKEN_ZONENAME, 0},
    {"wet", TOKEN_ZONENAME, 0},       {"bst", TOKEN_SUMMERZONE, 0},
    {"wat", TOKEN_ZONENAME, 60},      {"at", TOKEN_ZONENAME, 120},
    {"nft", TOKEN_ZONENAME, 210},     {"nst", TOKEN_ZONENAME, 210},
    {"ndt", TOKEN_SUMMERZONE, 210},   {"ast", TOKEN_ZONENAME, 240},
    {"adt", TOKEN_SUMMERZONE, 240},   {"est", TOKEN_ZONENAME, 300},
    {"edt", TOKEN_SUMMERZONE, 300},   {"cst", TOKEN_ZONENAME, 360},
    {"cdt", TOKEN_SUMMERZONE, 360},   {"mst", TOKEN_ZONENAME, 420},
    {"mdt", TOKEN_SUMMERZONE, 420},   {"pst", TOKEN_ZONENAME, 480},
    {"pdt", TOKEN_SUMMERZONE, 480},   {"yst", TOKEN_ZONENAME, 540},
    {"ydt", TOKEN_SUMMERZONE, 540},   {"hst", TOKEN_ZONENAME, 600},
    {"hdt", TOKEN_SUMMERZONE, 600},   {"cat", TOKEN_ZONENAME, 600},
    {"ahst", TOKEN_ZONENAME, 600},    {"nt", TOKEN_ZONENAME, 660},
    {"idlw", TOKEN_ZONENAME, 720},    {"cet", TOKEN_ZONENAME, -60},
    {"cest", TOKEN_SUMMERZONE, -60},  {"met", TOKEN_ZONENAME, -60},
    {"mewt", TOKEN_ZONENAME, -60},    {"mest", TOKEN_SUMMERZONE, -60},
    {"swt", TOKEN_ZONENAME, -60},     {"sst", TOKEN_SUMMERZONE, -60},
    {"fwt", TOKEN_ZONENAME, -60},     {"fst", TOKEN_SUMMERZONE, -60},
    {"eet", TOKEN_ZONENAME, -120},    {"bt", TOKEN_ZONENAME, -180},
    {"it", TOKEN_ZONENAME, -210},     {"zp4", TOKEN_ZONENAME, -240},
    {"zp5", TOKEN_ZONENAME, -300},    {"ist", TOKEN_ZONENAME, -330},
    {"zp6", TOKEN_ZONENAME, -360},    {"wast", TOKEN_ZONENAME, -420},
    {"wadt", TOKEN_SUMMERZONE, -420}, {"jt", TOKEN_ZONENAME, -450},
    {"cct", TOKEN_ZONENAME, -480},    {"jst", TOKEN_ZONENAME, -540},
    {"cast", TOKEN_ZONENAME, -570},   {"cadt", TOKEN_SUMMERZONE, -570},
    {"east", TOKEN_ZONENAME, -600},   {"eadt", TOKEN_SUMMERZONE, -600},
    {"gst", TOKEN_ZONENAME, -600},    {"nzt", TOKEN_ZONENAME, -720},
    {"nzst", TOKEN_ZONENAME, -720},   {"nzdt", TOKEN_SUMMERZONE, -720},
    {"idle", TOKEN_ZONENAME, -720},   {"dst", TOKEN_DST, 0},
    {NULL, TOKEN_WORD, 0},
};

static const DateKeyword units[] = {
    {"year", TOKEN_MONTHS, 12},     {"month", TOKEN_MONTHS, 1},
    {"fortnight", TOKEN_DAYS, 14},  {"week", TOKEN_DAYS, 7},
    {"day", TOKEN_DAYS, 1},         {"hour", TOKEN_SECONDS, 3600},
    {"minute", TOKEN_SECONDS, 60},  {"min", TOKEN_SECONDS, 60},
    {"second", TOKEN_SECONDS, 1},   {"sec", TOKEN_SECONDS, 1},
    {NULL, TOKEN_WORD, 0},
};

static const DateKeyword otherWords[] = {
    {"tomorrow", TOKEN_DAYS, 1},  {"yesterday", TOKEN_DAYS, -1},
    {"today", TOKEN_DAYS, 0},     {"now", TOKEN_SECONDS, 0},
    {"last", TOKEN_NUMBER, -1},   {"this", TOKEN_SECONDS, 0},
    {"next", TOKEN_NEXT, 1},      {"ago", TOKEN_AGO, 1},
    {"epoch", TOKEN_EPOCH, 0},    {"stardate", TOKEN_STARDATE, 0},
    {NULL, TOKEN_WORD, 0},
};

/* The longest word kept: longer words are read whole but cut to this. */
#define DATE_WORD_MAX 19

/* Searches `table` for `word` exactly; fills `*token` when found. */
static bool FindKeyword(const DateKeyword *table, const char *word,
                        DateToken *token)
{
    for (const DateKeyword *entry = table; entry->name != NULL; entry++) {
        if (strcmp(entry->name, word) == 0) {
            *token = DateToken{entry->kind, entry->value};
            return true;
        }
    }
    return false;
}

/* A one-letter military zone: a-i 1-9 hours west, k-m 10-12 hours west,
 * n-y 1-12 hours east, z Greenwich; j is no zone. */
static bool MilitaryZone(char letter, DateToken *token)
{
    int32_t minutes;
    if (letter >= 'a' && letter <= 'i') {
        minutes = (letter - 'a' + 1) * 60;
    } else if (letter >= 'k' && letter <= 'm') {
        minutes = (letter - 'k' + 10) * 60;
    } else if (letter >= 'n' && letter <= 'y') {
        minutes = -(letter - 'n' + 1) * 60;
    } else if (letter == 'z') {
        minutes = 0;
    } else {
        return false;
    }
    *token = DateToken{TOKEN_ZONENAME, minutes};
    return true;
}

/* The token of a word of letters and dots, already lower-cased.  The
 * lookups are tried in order, and some shorten the word for those that
 * follow: a trailing dot of an abbreviation, the dots. */
static DateToken LookupWord(char *word)
{
    DateToken token;
    if (strcmp(word, "am") == 0 || strcmp(word, "a.m.") == 0) {
        return DateToken{TOKEN_AMPM, 0};
    }
    if (strcmp(word, "pm") == 0 || strcmp(word, "p.m.") == 0) {
        return DateToken{TOKEN_AMPM, 1};
    }

    size_t length = strlen(word);
    bool abbreviation = length == 3;
    if (length == 4 && word[3] == '.') {
        abbreviation = true;
        word[3] = '\0';
    }
    for (const DateKeyword *entry = monthsAndDays; entry->name != NULL;
         entry++) {
        bool match = abbreviation ? strncmp(entry->name, word, 3) == 0
                                  : strcmp(entry->name, word) == 0;
        if (match) {
            return DateToken{entry->kind, entry->value};
        }
    }

    if (FindKeyword(zones, word, &token)) {
        return token;
    }
    if (FindKeyword(units, word, &token)) {
        return token;
    }
    length = strlen(word);
    if (length > 0 && word[length - 1] == 's') {
        word[length - 1] = '\0';
        if (FindKeyword(units, word, &token)) {
            return token;
        }
        /* Not a plural unit: the "s" goes back, or "this" and the zone
         * letter "s" could never be read. */
        word[length - 1] = 's';
    }
    if (FindKeyword(otherWords, word, &token)) {
        return token;
    }
    if (word[0] != '\0' && word[1] == '\0' && MilitaryZone(word[0], &token)) {
        return token;
    }

    bool hadDots = false;
    char *to = word;
    for (const char *from = word; *from != '\0'; from++) {
        if (*from == '.') {
            hadDots = true;
        } else {
            *to++ = *from;
        }
    }
    *to = '\0';
    if (hadDots && FindKeyword(zones, word, &token)) {
        return token;
    }
    return DateToken{TOKEN_WORD, 0};
}

struct DateLexer {
    const unsigned char *cursor;
};

/* Reads a run of digits.  A number too large for 32 bits becomes a word,
 * which no item accepts, so it can never stand for a wrapped value. */
static DateToken LexNumber(DateLexer *lexer)
{
    int64_t value = 0;
    int digits = 0;
    bool tooLarge = false;
    while (isdigit(*lexer->cursor)) {
        if (!tooLarge) {
            value = value * 10 + (*lexer->cursor - '0');
            tooLarge = value > INT32_MAX;
        }
        digits++;
        lexer->cursor++;
    }
    if (tooLarge) {
        return DateToken{TOKEN_WORD, 0};
    }
    return DateToken{digits < 6 ? TOKEN_NUMBER : TOKEN_LONGNUMBER,
                     static_cast<int32_t>(value)};
}

/* Skips a parenthesised comment, nesting counted; answers false when the
 * text ends inside it. */
static bool SkipComment(DateLexer *lexer)
{
    int depth = 0;
    do {
        unsigned char c = *lexer->cursor;
        if (c == '\0') {
            return false;
        }
        lexer->cursor++;
        if (c == '(') {
            depth++;
        } else if (c == ')') {
            depth--;
        }
    } while (depth > 0);
    return true;
}

static DateToken NextToken(DateLexer *lexer)
{
    for (;;) {
        while (isspace(*lexer->cursor)) {
            lexer->cursor++;
        }
        unsigned char c = *lexer->cursor;
        if (c == '\0' || c >= 128) {
            return DateToken{TOKEN_END, 0};
        }
        if (isdigit(c)) {
            return LexNumber(lexer);
        }
        if (isalpha(c)) {
            char word[DATE_WORD_MAX + 1];
            int length = 0;
            while (isalpha(*lexer->cursor) || *lexer->cursor == '.') {
                if (length < DATE_WORD_MAX) {
                    word[length++] =
                        static_cast<char>(tolower(*lexer->cursor));
                }
                lexer->cursor++;
            }
            word[length] = '\0';
            return LookupWord(word);
        }
        if (c == '(') {
            if (!SkipComment(lexer)) {
                return DateToken{TOKEN_END, 0};
            }
            continue;
        }
        lexer->cursor++;
        return DateToken{TOKEN_CHAR, c};
    }
}

/*
 * ------------------------------------------------------------------------
 * The parse state and the items.
 * ------------------------------------------------------------------------
 */

enum Meridian { MERIDIAN_AM, MERIDIAN_PM, MERIDIAN_24 };
enum DaylightMode { DAYLIGHT_ON, DAYLIGHT_OFF, DAYLIGHT_DECIDE };

/* Relative offsets stay far below this; a text that piles up more is
 * refused rather than letting the sums overflow. */
#define DATE_OFFSET_LIMIT (INT64_C(1) << 40)

struct DateState {
    DateLexer lexer;
    DateToken token; /* the look-ahead */

    int32_t year, month, day;
    int32_t hour, minutes, seconds;
    int meridian;
    int64_t zoneMinutes;
    int daylightMode;
    int32_t weekdayCount, weekday;
    int32_t monthCount;
    int64_t addSeconds, addMonths, addDays;
    bool offsetTooLarge;

    int dateItems, weekdayItems, monthItems, relItems, timeItems, zoneItems;
};

static void Advance(DateState *state)
{
    state->token = NextToken(&state->lexer);
}

static bool IsChar(const DateState *state, char c)
{
    return state->token.kind == TOKEN_CHAR && state->token.value == c;
}

static bool IsUnit(const DateState *state)
{
    DateTokenKind kind = state->token.kind;
    return kind == TOKEN_SECONDS || kind == TOKEN_DAYS || kind == TOKEN_MONTHS;
}

/* Takes a token of `kind`, storing its value in `*valuePtr`. */
static bool Expect(DateState *state, DateTokenKind kind, int32_t *valuePtr)
{
    if (state->token.kind != kind) {
        return false;
    }
    if (valuePtr != NULL) {
        *valuePtr = state->token.value;
    }
    Advance(state);
    return true;
}

static bool ExpectChar(DateState *state, char c)
{
    if (!IsChar(state, c)) {
        return false;
    }
    Advance(state);
    return true;
}

/* A zone written as a number after a time, such as 0500 in "10:00-0500":
 * hours and minutes west. */
static void SetNumericZone(DateState *state, int32_t number)
{
    state->meridian = MERIDIAN_24;
    state->daylightMode = DAYLIGHT_OFF;
    state->zoneMinutes = number % 100 + (number / 100) * 60;
}

/* The optional am or pm after a time. */
static int OptionalMeridian(DateState *state)
{
    int32_t value;
    if (Expect(state, TOKEN_AMPM, &value)) {
        return value;
    }
    return MERIDIAN_24;
}

/* After "NUMBER :": the rest of a time of day, with seconds, a meridian
 * or a numeric zone. */
static bool ParseClockRest(DateState *state, int32_t hour)
{
    int32_t minutes, seconds = 0, zone;
    if (!Expect(state, TOKEN_NUMBER, &minutes)) {
        return false;
    }
    if (ExpectChar(state, ':')) {
        if (!Expect(state, TOKEN_NUMBER, &seconds)) {
            return false;
        }
    }
    state->hour = hour;
    state->minutes = minutes;
    state->seconds = seconds;
    if (ExpectChar(state, '-')) {
        if (!Expect(state, TOKEN_NUMBER, &zone)) {
            return false;
        }
        SetNumericZone(state, zone);
    } else {
        state->meridian = OptionalMeridian(state);
    }
    state->timeItems++;
    return true;
}

/* Adds `amount` to the offset that the unit `kind` counts in. */
static void AddOffset(DateState *state, DateTokenKind kind, int64_t amount)
{
    int64_t *target = kind == TOKEN_SECONDS ? &state->addSeconds
                      : kind == TOKEN_DAYS  ? &state->addDays
                                            : &state->addMonths;
    *target += amount;
    if (*target > DATE_OFFSET_LIMIT || *target < -DATE_OFFSET_LIMIT) {
        state->offsetTooLarge = true;
    }
}

/* The unit that ends a relative term, `factor` of it, and an optional
 * "ago", which turns every offset so far backwards. */
static bool ParseRelativeRest(DateState *state, int64_t factor)
{
    if (!IsUnit(state)) {
        return false;
    }
    DateToken unit = state->token;
    Advance(state);
    AddOffset(state, unit.kind, factor * unit.value);
    if (Expect(state, TOKEN_AGO, NULL)) {
        state->addSeconds = -state->addSeconds;
        state->addMonths = -state->addMonths;
        state->addDays = -state->addDays;
    }
    state->relItems++;
    return true;
}

/* A number on its own: the year when a date and a time came before it
 * and no relative offset did, else a time of day (hhmm or hh). */
static void BareNumber(DateState *state, int32_t number)
{
    if (state->timeItems > 0 && state->dateItems > 0 &&
        state->relItems == 0) {
        state->year = number;
        return;
    }
    state->timeItems++;
    if (number > 99) {
        state->hour = number / 100;
        state->minutes = number % 100;
    } else {
        state->hour = number;
        state->minutes = 0;
    }
    state->seconds = 0;
    state->meridian = MERIDIAN_24;
}

/* The items that begin with a number of up to five digits. */
static bool ParseNumberItem(DateState *state)
{
    int32_t first = state->token.value, second, third;
    Advance(state);
    switch (state->token.kind) {
    case TOKEN_AMPM:
        state->hour = first;
        state->minutes = 0;
        state->seconds = 0;
        state->meridian = state->token.value;
        Advance(state);
        state->timeItems++;
        return true;
    case TOKEN_WEEKDAY:
        state->weekdayCount = first;
        state->weekday = state->token.value;
        Advance(state);
        state->weekdayItems++;
        return true;
    case TOKEN_MONTHNAME:
        state->month = state->token.value;
        state->day = first;
        Advance(state);
        Expect(state, TOKEN_NUMBER, &state->year);
        state->dateItems++;
        return true;
    case TOKEN_SECONDS:
    case TOKEN_DAYS:
    case TOKEN_MONTHS:
        return ParseRelativeRest(state, first);
    default:
        break;
    }
    if (ExpectChar(state, ':')) {
        return ParseClockRest(state, first);
    }
    if (ExpectChar(state, '/')) {
        if (!Expect(state, TOKEN_NUMBER, &second)) {
            return false;
        }
        state->month = first;
        state->day = second;
        if (ExpectChar(state, '/')) {
            if (!Expect(state, TOKEN_NUMBER, &state->year)) {
                return false;
            }
        }
        state->dateItems++;
        return true;
    }
    if (ExpectChar(state, '-')) {
        if (Expect(state, TOKEN_MONTHNAME, &second)) {
            /* day-month-year */
            if (!ExpectChar(state, '-') ||
                !Expect(state, TOKEN_NUMBER, &third)) {
                return false;
            }
            state->day = first;
            state->month = second;
            state->year = third;
        } else {
            /* year-month-day */
            if (!Expect(state, TOKEN_NUMBER, &second) ||
                !ExpectChar(state, '-') ||
                !Expect(state, TOKEN_NUMBER, &third)) {
                return false;
            }
            state->year = first;
            state->month = second;
            state->day = third;
        }
        state->dateItems++;
        return true;
    }
    BareNumber(state, first);
    return true;
}

/* Sets the date from an eight-digit number yyyymmdd. */
static void SetCompactDate(DateState *state, int32_t number)
{
    state->year = number / 10000;
    state->month = (number % 10000) / 100;
    state->day = number % 100;
}

/* Sets the time of day from a six-digit number hhmmss. */
static void SetCompactTime(DateState *state, int32_t number)
{
    state->hour = number / 10000;
    state->minutes = (number % 10000) / 100;
    state->seconds = number % 100;
}

/* The items that begin with six digits or more: a date, or a date and a
 * time joined by the letter t or written as two numbers. */
static bool ParseLongNumberItem(DateState *state)
{
    int32_t date = state->token.value, zone, time, minutes, seconds;
    Advance(state);
    if (Expect(state, TOKEN_ZONENAME, &zone)) {
        if (Expect(state, TOKEN_LONGNUMBER, &time)) {
            SetCompactTime(state, time);
        } else if (Expect(state, TOKEN_NUMBER, &time) &&
                   ExpectChar(state, ':') &&
                   Expect(state, TOKEN_NUMBER, &minutes) &&
                   ExpectChar(state, ':') &&
                   Expect(state, TOKEN_NUMBER, &seconds)) {
            state->hour = time;
            state->minutes = minutes;
            state->seconds = seconds;
        } else {
            return false;
        }
        if (zone != -420) { /* only the letter t may join them */
            return false;
        }
    } else if (Expect(state, TOKEN_LONGNUMBER, &time)) {
        SetCompactTime(state, time);
    } else {
        SetCompactDate(state, date);
        state->dateItems++;
        return true;
    }
    SetCompactDate(state, date);
    state->timeItems++;
    state->dateItems++;
    return true;
}

/* After "next": a weekday a week on, a named month, or a relative term. */
static bool ParseNextItem(DateState *state)
{
    int32_t value;
    if (Expect(state, TOKEN_WEEKDAY, &value)) {
        state->weekdayCount = 2;
        state->weekday = value;
        state->weekdayItems++;
        return true;
    }
    if (Expect(state, TOKEN_MONTHNAME, &value)) {
        state->monthCount = 1;
        state->month = value;
        state->monthItems++;
        return true;
    }
    if (Expect(state, TOKEN_NUMBER, &value)) {
        int32_t month;
        if (Expect(state, TOKEN_MONTHNAME, &month)) {
            state->monthCount = value;
            state->month = month;
            state->monthItems++;
            return true;
        }
        return ParseRelativeRest(state, value);
    }
    return ParseRelativeRest(state, 1);
}

/* After a sign: a counted weekday or a relative term. */
static bool ParseSignedItem(DateState *state, int32_t sign)
{
    int32_t number, weekday;
    if (!Expect(state, TOKEN_NUMBER, &number)) {
        return false;
    }
    if (Expect(state, TOKEN_WEEKDAY, &weekday)) {
        state->weekdayCount = sign * number;
        state->weekday = weekday;
        state->weekdayItems++;
        return true;
    }
    return ParseRelativeRest(state, static_cast<int64_t>(sign) * number);
}

static bool ParseStardate(DateState *state)
{
    int32_t whole, fraction;
    if (!Expect(state, TOKEN_NUMBER, &whole) || !ExpectChar(state, '.') ||
        !Expect(state, TOKEN_NUMBER, &fraction)) {
        return false;
    }
    int32_t year = whole / 1000 + 1946;
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    state->year = year;
    state->month = 1;
    state->day = 1;
    state->addDays += (whole % 1000) * (leap ? 366 : 365) / 1000;
    state->addSeconds += static_cast<int64_t>(fraction) * 8640;
    state->timeItems++;
    state->dateItems++;
    state->relItems++;
    return true;
}

/* Reads one item at the look-ahead; false on a syntax error. */
static bool ParseItem(DateState *state)
{
    int32_t value;
    switch (state->token.kind) {
    case TOKEN_NUMBER:
        return ParseNumberItem(state);
    case TOKEN_LONGNUMBER:
        return ParseLongNumberItem(state);
    case TOKEN_ZONENAME:
        state->zoneMinutes = state->token.value;
        Advance(state);
        state->daylightMode =
            Expect(state, TOKEN_DST, NULL) ? DAYLIGHT_ON : DAYLIGHT_OFF;
        state->zoneItems++;
        return true;
    case TOKEN_SUMMERZONE:
        state->zoneMinutes = state->token.value;
        state->daylightMode = DAYLIGHT_ON;
        Advance(state);
        state->zoneItems++;
        return true;
    case TOKEN_WEEKDAY:
        state->weekdayCount = 1;
        state->weekday = state->token.value;
        Advance(state);
        ExpectChar(state, ',');
        state->weekdayItems++;
        return true;
    case TOKEN_MONTHNAME:
        state->month = state->token.value;
        Advance(state);
        if (!Expect(state, TOKEN_NUMBER, &state->day)) {
            return false;
        }
        if (ExpectChar(state, ',') &&
            !Expect(state, TOKEN_NUMBER, &state->year)) {
            return false;
        }
        state->dateItems++;
        return true;
    case TOKEN_EPOCH:
        Advance(state);
        state->year = 1970;
        state->month = 1;
        state->day = 1;
        state->dateItems++;
        return true;
    case TOKEN_STARDATE:
        Advance(state);
        return ParseStardate(state);
    case TOKEN_NEXT:
        Advance(state);
        return ParseNextItem(state);
    case TOKEN_SECONDS:
    case TOKEN_DAYS:
    case TOKEN_MONTHS:
        return ParseRelativeRest(state, 1);
    case TOKEN_CHAR:
        value = state->token.value;
        if (value == '-' || value == '+') {
            Advance(state);
            return ParseSignedItem(state, value == '-' ? -1 : 1);
        }
        return false;
    default:
        return false;
    }
}

/*
 * ------------------------------------------------------------------------
 * Date arithmetic.  Every calendar question is asked of the local time.
 * ------------------------------------------------------------------------
 */

static bool FitsTime(int64_t t)
{
    return t >= INT32_MIN && t <= INT32_MAX;
}

/* The local broken-down form of `t`, which must be a 32-bit time. */
static struct tm LocalTime(int64_t t)
{
    int32_t seconds = static_cast<int32_t>(t);
    return *ZolpBrokenDownTime(&seconds, 0);
}

static bool IsLeapYear(int32_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

/* Seconds since midnight, or -1 for an impossible time of day. */
static int32_t TimeOfDaySeconds(int32_t hours, int32_t minutes,
                                int32_t seconds, int meridian)
{
    if (minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) {
        return -1;
    }
    switch (meridian) {
    case MERIDIAN_AM:
    case MERIDIAN_PM:
        if (hours < 1 || hours > 12) {
            return -1;
        }
        return (hours % 12) * 3600 + minutes * 60 + seconds +
               (meridian == MERIDIAN_PM ? 43200 : 0);
    case MERIDIAN_24:
        if (hours < 0 || hours > 23) {
            return -1;
        }
        return hours * 3600 + minutes * 60 + seconds;
    default:
        return -1;
    }
}

/* The time of a calendar date and time of day in the parsed zone;
 * false when the date or time is impossible or the years 1902-2037 do
 * not hold it. */
static bool DateToSeconds(const DateState *state, int32_t month, int32_t day,
                          int32_t year, int32_t hours, int32_t minutes,
                          int32_t seconds, int meridian, int daylightMode,
                          int64_t *resultPtr)
{
    static const int monthLengths[12] = {31, 28, 31, 30, 31, 30,
                                         31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || year < 1902 || year > 2037) {
        return false;
    }
    int length = monthLengths[month - 1];
    if (month == 2 && IsLeapYear(year)) {
        length = 29;
    }
    if (day < 1 || day > length) {
        return false;
    }
    int64_t days = day - 1;
    for (int m = 0; m < month - 1; m++) {
        days += monthLengths[m] + (m == 1 && IsLeapYear(year) ? 1 : 0);
    }
    for (int32_t y = 1970; y < year; y++) {
        days += IsLeapYear(y) ? 366 : 365;
    }
    for (int32_t y = year; y < 1970; y++) {
        days -= IsLeapYear(y) ? 366 : 365;
    }
    int32_t timeOfDay = TimeOfDaySeconds(hours, minutes, seconds, meridian);
    if (timeOfDay < 0) {
        return false;
    }
    int64_t result = days * 86400 + state->zoneMinutes * 60 + timeOfDay;
    if (!FitsTime(result)) {
        return false;
    }
    if (daylightMode == DAYLIGHT_ON ||
        (daylightMode == DAYLIGHT_DECIDE && LocalTime(result).tm_isdst > 0)) {
        result -= 3600;
    }
    if (!FitsTime(result)) {
        return false;
    }
    *resultPtr = result;
    return true;
}

/* The distance from `start` to `future`, corrected by the change of the
 * local hour between them, so that moving across a change of daylight
 * saving keeps the time of day. */
static bool DaylightShift(int64_t start, int64_t future, int64_t *shiftPtr)
{
    if (!FitsTime(start) || !FitsTime(future)) {
        return false;
    }
    int startHour = (LocalTime(start).tm_hour + 1) % 24;
    int futureHour = (LocalTime(future).tm_hour + 1) % 24;
    *shiftPtr = (future - start) + (startHour - futureHour) * 3600;
    return true;
}

/* The offset from `start` to the same day and time `months` months on;
 * a day past the end of the target month becomes its last day. */
static bool MonthOffset(const DateState *state, int64_t start,
                        int64_t months, int64_t *offsetPtr)
{
    if (months == 0) {
        *offsetPtr = 0;
        return true;
    }
    if (!FitsTime(start)) {
        return false;
    }
    struct tm local = LocalTime(start);
    int64_t index = (local.tm_year + 1900) * INT64_C(12) + local.tm_mon + months;
    if (index < 1902 * 12 || index >= 2038 * 12) {
        return false;
    }
    int32_t year = static_cast<int32_t>(index / 12);
    int32_t month = static_cast<int32_t>(index % 12) + 1;
    int32_t day = local.tm_mday;
    int64_t result;
    while (!DateToSeconds(state, month, day, year, local.tm_hour,
                          local.tm_min, local.tm_sec, MERIDIAN_24,
                          DAYLIGHT_DECIDE, &result)) {
        if (day <= 28) {
            return false;
        }
        day--;
    }
    /* The calendar was the local one: a Greenwich scan takes the local
     * zone back out, from whichever day the conversion took, so that the
     * end of a shorter month keeps the time of day too. */
    if (state->zoneMinutes == 0) {
        result += static_cast<int64_t>(ZolpTimeZoneMinutes(
                      static_cast<int32_t>(start))) * 60;
    }
    return DaylightShift(start, result, offsetPtr);
}

static bool DayOffset(int64_t start, int64_t days, int64_t *offsetPtr)
{
    return DaylightShift(start, start + days * 86400, offsetPtr);
}

/* The offset from `start` to midnight of the requested weekday: the
 * coming one (today when it is that day) for the ordinal 1, whole weeks
 * later or earlier for the others. */
static bool WeekdayOffset(int64_t start, int32_t ordinal, int32_t weekday,
                          int64_t *offsetPtr)
{
    if (!FitsTime(start)) {
        return false;
    }
    int64_t now =
        start + ((weekday - LocalTime(start).tm_wday + 7) % 7) * INT64_C(86400);
    if (ordinal != 0) {
        now += (ordinal - INT64_C(1)) * 7 * 86400;
    }
    return DaylightShift(start, now, offsetPtr);
}

/* The offset from `start` to the first of the requested month, `ordinal`
 * such months on; 0 when that month cannot be reached. */
static bool NextNamedMonth(const DateState *state, int64_t start,
                           int32_t ordinal, int32_t month, int64_t *offsetPtr)
{
    if (!FitsTime(start)) {
        return false;
    }
    struct tm local = LocalTime(start);
    int64_t year = local.tm_year + 1900 + static_cast<int64_t>(ordinal);
    if (local.tm_mon + 1 < month) {
        year--;
    }
    int64_t result;
    if (year < 1902 || year > 2037 ||
        !DateToSeconds(state, month, 1, static_cast<int32_t>(year), 0, 0, 0,
                       MERIDIAN_24, DAYLIGHT_DECIDE, &result)) {
        *offsetPtr = 0;
        return true;
    }
    return DaylightShift(start, result, offsetPtr);
}

/*
 * ------------------------------------------------------------------------
 * The entry point.
 * ------------------------------------------------------------------------
 */

/* Turns the parsed items into a time. */
static bool ComputeTime(DateState *state, int32_t baseTime, int64_t *timePtr)
{
    int64_t start, offset;
    if (state->dateItems > 0 || state->timeItems > 0 ||
        state->weekdayItems > 0) {
        if (state->year < 100) {
            state->year += state->year < 69 ? 2000 : 1900;
        }
        if (!DateToSeconds(state, state->month, state->day, state->year,
                           state->hour, state->minutes, state->seconds,
                           state->meridian, state->daylightMode, &start)) {
            return false;
        }
    } else {
        start = baseTime;
        if (state->relItems == 0) {
            struct tm local = LocalTime(start);
            start -= local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
        }
    }

    start += state->addSeconds;
    if (!MonthOffset(state, start, state->addMonths, &offset)) {
        return false;
    }
    start += offset;
    if (!DayOffset(start, state->addDays, &offset)) {
        return false;
    }
    start += offset;
    if (state->weekdayItems > 0 && state->dateItems == 0) {
        if (!WeekdayOffset(start, state->weekdayCount, state->weekday,
                           &offset)) {
            return false;
        }
        start += offset;
    }
    if (state->monthItems > 0) {
        if (!NextNamedMonth(state, start, state->monthCount, state->month,
                            &offset)) {
            return false;
        }
        start += offset;
    }
    if (!FitsTime(start)) {
        return false;
    }
    *timePtr = start;
    return true;
}

int ZolScanDate(const char *text, int32_t baseTime, int zone,
                int32_t *timePtr)
{
    struct tm base = LocalTime(baseTime);
    DateState state;
    memset(&state, 0, sizeof(state));
    state.lexer.cursor = reinterpret_cast<const unsigned char *>(text);
    state.year = base.tm_year + 1900;
    state.month = base.tm_mon + 1;
    state.day = base.tm_mday;
    state.meridian = MERIDIAN_24;
    state.zoneMinutes = zone == ZOL_DATE_ZONE_GMT ? 0 : zone;
    state.daylightMode =
        zone == ZOL_DATE_ZONE_GMT ? DAYLIGHT_OFF : DAYLIGHT_DECIDE;

    Advance(&state);
    while (state.token.kind != TOKEN_END) {
        if (!ParseItem(&state)) {
            return -1;
        }
    }
    if (state.offsetTooLarge || state.timeItems > 1 || state.zoneItems > 1 ||
        state.dateItems > 1 || state.weekdayItems > 1 ||
        state.monthItems > 1) {
        return -1;
    }
    int64_t result;
    if (!ComputeTime(&state, baseTime, &result)) {
        return -1;
    }
    *timePtr = static_cast<int32_t>(result);
    return 0;
}
