// calvetor-guide: the user guide from Markdown to PDF, with Qt's own text
// layout, so that building the guide needs nothing beyond the window's
// libraries. Pictures are taken from the Markdown file's folder and fitted
// to the page width.
//
//   calvetor-guide GUIDE.md GUIDE.pdf
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <iostream>

namespace {

constexpr const char* kTitle = "Calvetor Capture User Guide";
// The text width of an A4 page with the writer's margins, in the points
// QTextDocument::print lays the text out in.
constexpr double kPictureWidth = 450.0;

// Every picture no wider than the text; a picture that cannot be read fails
// the guide rather than leaving a hole in it.
bool fitPictures(QTextDocument& document) {
    bool complete = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            if (!piece.charFormat().isImageFormat()) continue;
            QTextImageFormat picture = piece.charFormat().toImageFormat();
            const QImage image =
                document.resource(QTextDocument::ImageResource, QUrl(picture.name()))
                    .value<QImage>();
            if (image.isNull()) {
                std::cerr << "calvetor-guide: cannot read picture " << picture.name().toStdString()
                          << "\n";
                complete = false;
                continue;
            }
            // Held by the document itself, as printing lays out a copy of it
            // that would not find the file again.
            document.addResource(QTextDocument::ImageResource, QUrl(picture.name()), image);
            const double width = std::min<double>(image.width(), kPictureWidth);
            picture.setWidth(width);
            picture.setHeight(width * image.height() / image.width());
            QTextCursor cursor(&document);
            cursor.setPosition(piece.position());
            cursor.setPosition(piece.position() + piece.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(picture);
        }
    }
    return complete;
}

// A code block is a command to copy: its lines never wrap. A block wider than
// the text is set in a smaller fixed-width font, down to kLeastCodePoints; a
// line still too wide fails the guide.
constexpr double kLeastCodePoints = 6.0;

// Markdown's code blocks, fenced or indented, carry a code language (empty
// when none is named).
bool isCode(const QTextBlock& block) {
    return block.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage);
}

// The width of `text` in `font`, in the points the page is laid out in.
double widthInPoints(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(text) * 72.0 /
           QGuiApplication::primaryScreen()->logicalDotsPerInchX();
}

bool keepCodeLinesWhole(QTextDocument& document) {
    bool complete = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!isCode(block)) continue;
        QTextBlockFormat lines = block.blockFormat();
        lines.setNonBreakableLines(true);
        QTextCursor cursor(block);
        cursor.setBlockFormat(lines);
        QFont font = block.charFormat().font();
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        double points = font.pointSizeF() > 0 ? font.pointSizeF() : 9.0;
        font.setPointSizeF(points);
        while (widthInPoints(font, block.text()) > kPictureWidth && points > kLeastCodePoints) {
            points = std::max(kLeastCodePoints, points - 0.5);
            font.setPointSizeF(points);
        }
        if (widthInPoints(font, block.text()) > kPictureWidth) {
            std::cerr << "calvetor-guide: a code line is wider than the page: "
                      << block.text().toStdString() << "\n";
            complete = false;
        }
        QTextCharFormat text;
        text.setFont(font);
        cursor.select(QTextCursor::BlockUnderCursor);
        cursor.movePosition(QTextCursor::StartOfBlock);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(text);
    }
    return complete;
}

} // namespace

int main(int argc, char** argv) {
    // A build step shows nothing: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: calvetor-guide GUIDE.md GUIDE.pdf\n";
        return 2;
    }
    QFile markdown(QString::fromLocal8Bit(argv[1]));
    if (!markdown.open(QIODevice::ReadOnly)) {
        std::cerr << "calvetor-guide: cannot read " << argv[1] << "\n";
        return 2;
    }
    QTextDocument document;
    document.setBaseUrl(QUrl::fromLocalFile(QFileInfo(markdown).absolutePath() + "/"));
    document.setMarkdown(QString::fromUtf8(markdown.readAll()));
    document.setMetaInformation(QTextDocument::DocumentTitle, kTitle);
    if (!fitPictures(document) || !keepCodeLinesWhole(document)) return 1;

    // Written beside the target and renamed, so no half-written guide is seen.
    const QString target = QString::fromLocal8Bit(argv[2]);
    const QString partial = target + ".partial";
    {
        QPdfWriter writer(partial);
        writer.setTitle(kTitle);
        writer.setCreator("calvetor-guide");
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
        document.print(&writer);
    }
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        std::cerr << "calvetor-guide: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
