/*
 * Turns dragged data into a DropData, trying the richest form first: the Mozilla format with its
 * title, then the URL list, then plain text that starts with a web address. mimeOffersLink only
 * tests which forms are present, so it can say yes to data that yields nothing.
 */
#include "app/forms/LinkDropMime.h"

#include <QMimeData>
#include <QString>
#include <QUrl>

namespace {

const char* const mozUrlFormat = "text/x-moz-url";

// "text/x-moz-url" is UTF-16 (little-endian on every platform that offers it): the URL, a line
// break, the title.
bool readMozUrl(const QMimeData* mime, DropData& data)
{
    const QByteArray raw = mime->data(mozUrlFormat);
    if (raw.size() < 2)
        return false;
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
    // Terminating NULs would otherwise end up in the URL or title.
    text.remove(QChar(0));
    const qsizetype br = text.indexOf('\n');
    data.hasLink = true;
    data.linkURL = (br < 0 ? text : text.left(br)).trimmed().toStdString();
    // Only the second line counts, and trimming drops the "\r" of a Windows line break.
    data.linkTitle = br < 0 ? std::string() : text.mid(br + 1).section('\n', 0, 0).trimmed().toStdString();
    return !data.linkURL.empty() || !data.linkTitle.empty();
}

// The first line of a plain text when it is a web address.
QString webAddressOf(const QMimeData* mime)
{
    if (!mime->hasText())
        return {};
    const QString line = mime->text().trimmed().section('\n', 0, 0).trimmed();
    if (line.startsWith("http://", Qt::CaseInsensitive) || line.startsWith("https://", Qt::CaseInsensitive))
        return line;
    return {};
}

} // namespace

DropData dropDataOfMime(const QMimeData* mime)
{
    DropData data;
    if (!mime)
        return data;
    if (mime->hasFormat(mozUrlFormat) && readMozUrl(mime, data))
        return data;
    // A failed readMozUrl may already have set hasLink, so the next form starts from a clean
    // value.
    data = DropData{};
    const QList<QUrl> urls = mime->hasUrls() ? mime->urls() : QList<QUrl>();
    if (!urls.isEmpty()) {
        // The first URL decides: after a local file only local files are collected, after a web
        // address the other URLs are ignored.
        if (urls.front().isLocalFile()) {
            for (const QUrl& url : urls) {
                if (url.isLocalFile())
                    data.fileNames.push_back(url.toLocalFile().toStdString());
            }
        } else {
            data.hasLink = true;
            data.linkURL = urls.front().toString(QUrl::FullyEncoded).toStdString();
        }
        return data;
    }
    const QString address = webAddressOf(mime);
    if (!address.isEmpty()) {
        data.hasLink = true;
        data.linkURL = address.toStdString();
    }
    return data;
}

bool mimeOffersLink(const QMimeData* mime)
{
    return mime && (mime->hasUrls() || mime->hasFormat(mozUrlFormat) || !webAddressOf(mime).isEmpty());
}
