#pragma once

#include <QString>

// A server address may carry sign-in data in its user info, as in
// "ftp://hans:geheim@ftp.kunde.de/". The user name belongs there: the host
// hands the address to its worker, which signs in with it. A password never
// does: the book is a file that colleagues and sync tools read, so it is
// taken out of every address before the address is stored.
struct AddressCredentials {
    QString user;      // decoded; empty when the address names none
    QString password;  // decoded
    bool hasPassword = false;
};

// The user name and password written in address, percent-decoded. Nothing
// for an address without "scheme://" (a local path) or without "@".
AddressCredentials CredentialsIn(QStringView address);

// address without its password, the rest exactly as written:
// "ftp://hans:geheim@host/" becomes "ftp://hans@host/", "ftp://:geheim@host/"
// becomes "ftp://host/". An address without a password comes back as it is.
QString WithoutPassword(const QString &address);

// address as it may be shown: a password that an older version left in it
// (the book refuses new ones) is replaced by "••••", so the user sees that
// there is one without seeing it.
QString PasswordHidden(const QString &address);

// address with user as its user name (percent-encoded where the address
// needs it) and no password; with no user info at all when user is empty.
// An address without "scheme://" comes back as it is.
QString WithUser(const QString &address, const QString &user);
