#include "app/forms/HelpScheme.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "app/control/HelpTopics.h"
#include "app/util/DebugLog.h"

void registerHelpScheme()
{
    if (!QWebEngineUrlScheme::schemeByName(HELP_SCHEME).name().isEmpty())
        return;
    QWebEngineUrlScheme scheme(HELP_SCHEME);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // Secure: its pages are trusted content of our own. Each address has its origin
    // ("hrwick://help"), so the same-origin rule keeps every other page from reading what it
    // serves: no CorsEnabled. The page view's request rule keeps other pages from loading it
    // at all (helpRequestAllowed). It is no local scheme (the help pages could not load their own
    // style sheet), and without LocalAccessAllowed the help pages load no local file.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl helpPageUrl(const QString& page)
{
    return QUrl(QString::fromStdString(helpPageAddress(page.toStdString())));
}

bool helpRequestAllowed(const QUrl& url, const QUrl& initiator, bool mainFrame)
{
    if (url.scheme() != HELP_SCHEME || mainFrame)
        return true;
    return initiator.scheme() == HELP_SCHEME && initiator.host() == HELP_HOST && initiator.port() == -1;
}

HelpSchemeHandler::HelpSchemeHandler(QString folder, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_folder(std::move(folder))
{
}

QString HelpSchemeHandler::fileFor(const QString& folder, const QUrl& url)
{
    if (url.scheme() != HELP_SCHEME || url.host() != HELP_HOST || !url.userInfo().isEmpty() || url.port() != -1)
        return QString();
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return QString();
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty() || path == "/")
        path = "/index.html";
    // Every step of the path is a plain name: no "..", no empty or "." step, no NUL.
    if (!path.startsWith('/') || path.contains(QChar(0)))
        return QString();
    for (const QString& step : path.mid(1).split('/'))
        if (step.isEmpty() || step == "." || step == "..")
            return QString();
    // The file as the system finds it, links followed: it must still lie inside the folder.
    const QFileInfo info(root + path);
    const QString file = info.canonicalFilePath();
    if (file.isEmpty() || !file.startsWith(root + "/") || !QFileInfo(file).isFile())
        return QString();
    return file;
}

QByteArray HelpSchemeHandler::mimeTypeOf(const QString& file)
{
    static const struct {
        const char* ending;
        const char* type;
    } types[] = {
        {".html", "text/html"}, {".htm", "text/html"},  {".css", "text/css"},      {".png", "image/png"},
        {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},    {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"}, {".txt", "text/plain"}, {".js", "text/javascript"},
    };
    for (const auto& entry : types)
        if (file.endsWith(QLatin1String(entry.ending), Qt::CaseInsensitive))
            return entry.type;
    return "application/octet-stream";
}

void HelpSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString file = fileFor(m_folder, url);
    QFile source(file);
    if (file.isEmpty() || !source.open(QIODevice::ReadOnly)) {
        debugLog(DBG_BASIC, "TFormMain::helpPage: No help page [%s]", url.toString().toUtf8().constData());
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The answer lives as long as the request.
    auto* body = new QBuffer(job);
    body->setData(source.readAll());
    body->open(QIODevice::ReadOnly);
    job->reply(mimeTypeOf(file), body);
}
