#pragma once

/** What the main screen shows. The update worker posts screenUpdating and
    then screenComplete or screenFailed; device notifications post
    screenNotRecognized and screenReady. noScreen is only the empty value of
    a pending post. */
enum ScreenState
{
    noScreen = -1,
    screenLanguage = 0,
    screenNotRecognized = 1,
    screenReady = 2,
    screenUpdating = 3,
    screenComplete = 4,
    screenFailed = 5
};
