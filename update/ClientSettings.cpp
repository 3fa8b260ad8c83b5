/*
 * Defines the one settings object that the whole process shares.
 */
#include "update/ClientSettings.h"

TClientSettings ClientSettings;
