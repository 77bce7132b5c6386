/*
 * Walks a window through the stages of a session, using the widget names and button texts a user
 * would meet. The preferences are written before the window starts; sign-in, the calendar and the
 * sky browser then follow, each step beginning on the screen the one before led to. A failed
 * ASSERT returns only from the step it is in, so callers check HasFatalFailure before going on.
 */
#include "acceptance_steps.h"

#include "simulated_telescope.h"
#include "simulator_options.h"

#include "platform/preferences.h"
#include "shell/observer_location.h"

#include <gtest/gtest.h>

namespace acceptance_steps {

void prepareWindowPreferences(Preferences& preferences, const QString& accountUrl, const SimulatorOptions& options) {
    // Written first, so that the values below win where both set the same key.
    SimulatedTelescope::writeApplicationPreferences(preferences, accountUrl, options);
    for (const QString& key : {ObserverLocation::serviceUrlKey(), QStringLiteral("korvo_encyclopedia_url"),
                               QStringLiteral("korvo_maker_web_url"), QStringLiteral("weather_forecast_url")})
        preferences.setString(key, QStringLiteral("http://127.0.0.1:1"));
    // In microseconds: 250000 is a quarter of a second.
    preferences.setInt(QStringLiteral("ccd_exposure"), 250000);
    preferences.setInt(QStringLiteral("ccd_gain"), 120);
}

void signInOnTheConnectionScreen(WindowUser& user, const QString& setupName, const QString& username,
                                 const QString& password, const Picture& picture) {
    ASSERT_TRUE(user.waitShown(QStringLiteral("connectScreen"), 30000));
    ASSERT_TRUE(user.waitText(QStringLiteral("serverSelector"), setupName))
        << user.text(QStringLiteral("serverSelector")).toStdString();
    ASSERT_TRUE(user.waitText(QStringLiteral("connectButton"), QStringLiteral("Connect as Guest"), 30000))
        << user.text(QStringLiteral("connectButton")).toStdString();
    // The picture function must not be empty, since calling an empty std::function throws.
    picture(QStringLiteral("connection_screen"));

    ASSERT_TRUE(user.click(QStringLiteral("userNext")));
    ASSERT_TRUE(user.waitText(QStringLiteral("connectButton"), QStringLiteral("Create User")));
    ASSERT_TRUE(user.click(QStringLiteral("connectButton")));
    ASSERT_TRUE(user.waitShown(QStringLiteral("newUserPage")));
    // The page may open on either form, so the switch is clicked only when the button does not
    // already offer signing in.
    if (!user.text(QStringLiteral("newUserSubmit")).contains(QStringLiteral("Sign In"))) {
        ASSERT_TRUE(user.click(QStringLiteral("newUserSwitch")));
    }
    ASSERT_TRUE(user.waitText(QStringLiteral("newUserSubmit"), QStringLiteral("Sign In")));
    ASSERT_TRUE(user.type(QStringLiteral("Username"), username));
    ASSERT_TRUE(user.type(QStringLiteral("Password"), password));
    picture(QStringLiteral("sign_in"));
    ASSERT_TRUE(user.click(QStringLiteral("newUserSubmit")));

    ASSERT_TRUE(user.waitText(QStringLiteral("userSelector"), username));
    // The button's new text shows that the account is selected, so the click logs in instead of
    // connecting as a guest. The step ends at that click; the caller waits for the outcome.
    ASSERT_TRUE(user.waitText(QStringLiteral("connectButton"), QStringLiteral("Log in as ") + username));
    ASSERT_TRUE(user.click(QStringLiteral("connectButton")));
}

void continueToTheWorkspace(WindowUser& user) {
    // The calendar is not waited for here, so the caller makes sure it is shown first.
    ASSERT_TRUE(user.click(QStringLiteral("calendarContinue")));
    ASSERT_TRUE(user.waitShown(QStringLiteral("cameraScreen"), 30000));
    ASSERT_TRUE(user.waitShown(QStringLiteral("ImagerDisplay"), 30000));
    ASSERT_TRUE(user.waitTextInside(QStringLiteral("ChartSquare"), QStringLiteral("Alt: "), 30000))
        << user.textsIn(QStringLiteral("ChartSquare")).join(u'|').toStdString();
}

void showPositionInSkyBrowser(WindowUser& user, double raHours, double decDeg) {
    ASSERT_TRUE(user.waitShown(QStringLiteral("skyBrowserPanel"), 20000));
    // Goes back until the button is gone; the limit of four keeps a button that stays from looping
    // forever.
    for (int back = 0; back < 4 && user.shown(QStringLiteral("skyBrowserBack")); ++back)
        ASSERT_TRUE(user.click(QStringLiteral("skyBrowserBack")));
    ASSERT_TRUE(user.click(QStringLiteral("skyBrowserStart7")));
    // An RA of 0.7123 is typed as "0.7123h" and a declination of 41.269 as "41.269". Rounding
    // moves the position by at most 2.7 arcseconds in RA and 1.8 in declination.
    ASSERT_TRUE(user.replaceText(QStringLiteral("skyBrowserRaField"), QString::number(raHours, 'f', 4) + u'h'));
    ASSERT_TRUE(user.replaceText(QStringLiteral("skyBrowserDecField"), QString::number(decDeg, 'f', 3)));
    ASSERT_TRUE(user.click(QStringLiteral("skyBrowserShowPosition")));
    ASSERT_TRUE(user.waitShown(QStringLiteral("skyBrowserGoto")));
}

} // namespace acceptance_steps
