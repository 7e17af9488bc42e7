#pragma once
// The bundled help pages in the page view. They are served from the help folder under the
// program's own address scheme ("hrwick://help/quick-start.html", see HelpTopics.h), so that
// they link to each other and load their style sheet while the page view still lets no page read
// local files. A page of another origin (a site's page shown from the page file, a page from the
// web) may not load or read what the scheme serves, and the help pages get no access to local
// files.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

// Tells the web engine about the scheme. It must run before the application object is made
// (the program's main and the test programs call it first); later calls do nothing.
void registerHelpScheme();

// The page view's address of `page` of the help folder ("faq.html", "index.html#proxy").
QUrl helpPageUrl(const QString& page);

// Whether a request for `url` may go on: a help page is shown in place of any page, but only a
// help page may load the help scheme's files into itself (a style sheet, an image, a frame);
// `initiator` is the origin of the page that asked, `mainFrame` whether the page itself is
// replaced. Addresses of other schemes are not judged here (true).
bool helpRequestAllowed(const QUrl& url, const QUrl& initiator, bool mainFrame);

// Answers the scheme's requests with the files of one folder. User-interface thread.
class HelpSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // `folder`: the help folder, read at each request.
    HelpSchemeHandler(QString folder, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // The file that `url` names inside `folder` (its canonical path), or an empty text when it
    // names none there: another scheme or host, a path that leaves the folder (by ".." or by a
    // link), a folder, a file that does not exist.
    static QString fileFor(const QString& folder, const QUrl& url);
    // The MIME type a help file is served with, by its name's ending.
    static QByteArray mimeTypeOf(const QString& file);

private:
    QString m_folder;
};
