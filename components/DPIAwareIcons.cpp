/*
 * Reads Windows icon files to pick one image by height and colour depth, and scales design pixels
 * to screen density. ScaledForm records its screen's logical DPI, follows screen changes once it
 * has a native window, and on a change rescales every child's size limits, position and size
 * before calling DensityChanged. Program icons come from the desktop theme when one is chosen and
 * has the name, else from SVG files in a registered resource. OverlaidIcon wraps a base icon in an
 * engine that paints badges at whatever size Qt asks for.
 */
#include "components/DPIAwareIcons.h"

#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <QtEndian>
#include <cmath>

int MulDiv(int number, int numerator, int denominator)
{
    // A zero denominator yields -1 rather than dividing.
    if (denominator == 0)
        return -1;
    // The product is taken in 64 bits so it cannot overflow, and half the divisor is added before
    // dividing to round: MulDiv(150, 120, 96) is (18000 + 48) / 96 = 188, where the exact 187.5
    // rounds away from zero.
    const qint64 p = qint64(number) * numerator;
    const qint64 half = std::abs(qint64(denominator)) / 2;
    const bool negative = (p < 0) != (denominator < 0);
    const qint64 q = (std::abs(p) + half) / std::abs(qint64(denominator));
    return int(negative ? -q : q);
}

int IconSizeForDpi(int dpi, bool large)
{
    // Anything above 240 DPI gets 48; 144 DPI gives 24, or 48 when large.
    int size = 48;
    if (dpi <= 96)
        size = 16;
    else if (dpi <= 120)
        size = 20;
    else if (dpi <= 144)
        size = 24;
    else if (dpi <= 192)
        size = 32;
    else if (dpi <= 240)
        size = 40;
    return large ? size * 2 : size;
}

namespace {

// raw points at the entry's 16-byte directory record, copied when the entry is rewrapped as a
// one-image file.
struct IcoEntry {
    int width, height, bitCount;
    quint32 bytes, offset;
    const uchar* raw;
};

QImage loadEntry(const QByteArray& data, const IcoEntry& e)
{
    // The sum is checked in 64 bits so a huge offset cannot wrap past the check; an empty entry is
    // rejected too.
    if (quint64(e.offset) + e.bytes > quint64(data.size()) || e.bytes == 0)
        return {};
    const QByteArray payload = data.mid(int(e.offset), int(e.bytes));
    if (payload.startsWith("\x89PNG"))
        return QImage::fromData(payload, "PNG");
    // A one-image icon file: the directory with count 1, the entry with its
    // image at offset 22, then the image bytes.
    QByteArray one(22, '\0');
    // The 4 header bytes before the count are kept, and the entry's first 12 bytes, up to and
    // including its byte count, are reused; only its offset is rewritten to 22, the size of the
    // header plus one record.
    memcpy(one.data(), data.constData(), 4);
    qToLittleEndian<quint16>(1, one.data() + 4);
    memcpy(one.data() + 6, e.raw, 12);
    qToLittleEndian<quint32>(22, one.data() + 18);
    one += payload;
    return QImage::fromData(one, "ICO");
}

} // namespace

QImage LoadIconForSize(const QByteArray& data, int size, int depth)
{
    if (data.size() < 6)
        return {};
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    // The first word must be 0 and the type word 1.
    if (qFromLittleEndian<quint16>(p) != 0 || qFromLittleEndian<quint16>(p + 2) != 1)
        return {};
    const int count = qFromLittleEndian<quint16>(p + 4);
    // The whole directory must fit; a count of 0 passes and falls through to a null image.
    if (data.size() < 6 + 16 * count)
        return {};
    int best = -1;
    int bestBits = 0;
    std::vector<IcoEntry> entries;
    for (int i = 0; i < count; ++i) {
        const uchar* r = p + 6 + 16 * i;
        // A zero width or height byte means 256.
        IcoEntry e{r[0] ? r[0] : 256, r[1] ? r[1] : 256, qFromLittleEndian<quint16>(r + 6),
                   qFromLittleEndian<quint32>(r + 8), qFromLittleEndian<quint32>(r + 12), r};
        entries.push_back(e);
        // Only the height is compared with the asked size; the width is read but not checked.
        if (e.height != size)
            continue;
        // The first entry of exact depth wins at once; otherwise the strict comparison keeps the
        // first of equally deep entries and never picks one whose bit count is 0.
        if (e.bitCount == depth)
            return loadEntry(data, e);
        if (e.bitCount > bestBits && e.bitCount <= depth) {
            best = i;
            bestBits = e.bitCount;
        }
    }
    return best >= 0 ? loadEntry(data, entries[size_t(best)]) : QImage();
}

QImage LoadIconFileForSize(const QString& fileName, int size, int depth)
{
    QFile f(fileName);
    // An unreadable file gives a null image.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return LoadIconForSize(f.readAll(), size, depth);
}

QImage LoadDpiIcon(const QString& fileName, int dpi, int depth, bool large)
{
    return LoadIconFileForSize(fileName, IconSizeForDpi(dpi, large), depth);
}

QIcon LoadMultiSizeIcon(const QString& fileName)
{
    QIcon icon;
    // The file is read once per size, and only the sizes it holds end up in the icon.
    for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128}) {
        const QImage img = LoadIconFileForSize(fileName, size, 32);
        if (!img.isNull())
            icon.addPixmap(QPixmap::fromImage(img));
    }
    return icon;
}

int ScreenDpi(const QScreen* screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen the density falls back to 96.
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

int IconDpi(const QWidget* widget)
{
    const QScreen* screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    // Without a widget the primary screen's ratio is used: 96 logical DPI at ratio 2.0 gives 192,
    // which IconSizeForDpi maps to 32.
    const qreal dpr = widget ? widget->devicePixelRatioF() : (screen ? screen->devicePixelRatio() : 1.0);
    return qRound(ScreenDpi(screen) * dpr);
}

int ScaleForWidget(const QWidget* w, int x)
{
    // A ScaledForm window answers with its tracked density; any other widget uses its screen's
    // logical DPI.
    if (auto* f = qobject_cast<const ScaledForm*>(w ? w->window() : nullptr))
        return f->S(x);
    return MulDiv(x, ScreenDpi(w ? w->screen() : nullptr), 96);
}

ScaledForm::ScaledForm(QWidget* parent, Qt::WindowFlags f) : QDialog(parent, f)
{
    // The density starts from the screen at construction; followScreen corrects it once the window
    // is shown.
    fPixelsPerInch = ScreenDpi(screen());
}

void ScaledForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The native window exists only after the base show, so screen tracking starts here.
    followScreen();
}

void ScaledForm::followScreen()
{
    QWindow* w = windowHandle();
    if (!w)
        return;
    // Drops every connection from the previous screen before watching the new one, so density
    // changes of an abandoned screen are no longer applied.
    auto onScreen = [this](QScreen* s) {
        if (fScreen)
            disconnect(fScreen, nullptr, this, nullptr);
        fScreen = s;
        if (!s)
            return;
        connect(s, &QScreen::logicalDotsPerInchChanged, this, [this] { SetPixelsPerInch(ScreenDpi(fScreen)); });
        SetPixelsPerInch(ScreenDpi(s));
    };
    if (fScreen != w->screen())
        onScreen(w->screen());
    // Once per native window (a lambda cannot be a unique connection).
    if (fWatchedWindow != w) {
        fWatchedWindow = w;
        connect(w, &QWindow::screenChanged, this, onScreen);
    }
}

void ScaledForm::SetPixelsPerInch(int dpi)
{
    // Rejects non-positive and unchanged densities, and the flag blocks reentry while children and
    // the window are being resized.
    if (dpi <= 0 || dpi == fPixelsPerInch || fDPIChanging)
        return;
    fDPIChanging = true;
    const int old = fPixelsPerInch;
    // Size limits of the controls are kept and scaled with the window.
    struct Kept {
        QPointer<QWidget> w;
        QSize min, max;
    };
    // Limits are captured before OnDPIChange runs, so they are scaled from their values at the old
    // density; QPointer lets children deleted meanwhile be skipped.
    std::vector<Kept> kept;
    for (QWidget* c : findChildren<QWidget*>())
        kept.push_back({c, c->minimumSize(), c->maximumSize()});
    fPixelsPerInch = dpi;
    if (OnDPIChange)
        OnDPIChange(this, old, dpi);
    // QWIDGETSIZE_MAX stays unbounded; other values scale by dpi/old, so a 100-pixel minimum goes
    // to 150 from 96 to 144 DPI.
    auto scale = [&](int v) { return v >= QWIDGETSIZE_MAX ? v : MulDiv(v, dpi, old); };
    for (const Kept& k : kept) {
        if (!k.w)
            continue;
        k.w->setMinimumSize(scale(k.min.width()), scale(k.min.height()));
        k.w->setMaximumSize(scale(k.max.width()), scale(k.max.height()));
        k.w->setGeometry(MulDiv(k.w->x(), dpi, old), MulDiv(k.w->y(), dpi, old), scale(k.w->width()),
                         scale(k.w->height()));
    }
    const QSize mn = minimumSize(), mx = maximumSize();
    setMinimumSize(scale(mn.width()), scale(mn.height()));
    setMaximumSize(scale(mx.width()), scale(mx.height()));
    resize(scale(width()), scale(height()));
    // Runs after all geometry is scaled, so the subclass lays out with the new sizes while
    // DPIChanging still reports true.
    DensityChanged();
    fDPIChanging = false;
}

// The resource lives in a static library: its registration is asked for
// here so that the linker keeps it.
static void initOwnIcons()
{
    // The static initializer runs the registration only on the first call.
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}

namespace {

// Picks a theme once: the desktop's, else a common one that is installed.
void chooseIconTheme()
{
    // The flag is set before the search, so the choice is made once even when no theme is found.
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString current = QIcon::themeName();
    // A desktop theme other than hicolor is kept as is.
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return;
    // Adwaita is tried before breeze, each in every search path, and the first installed one is
    // chosen.
    for (const QString& theme : {QStringLiteral("Adwaita"), QStringLiteral("breeze")}) {
        for (const QString& dir : QIcon::themeSearchPaths()) {
            if (QFile::exists(dir + u'/' + theme + QStringLiteral("/index.theme"))) {
                QIcon::setThemeName(theme);
                return;
            }
        }
    }
}

QString ownPath(const QString& name)
{
    initOwnIcons();
    // Resources are registered before the path is built, so the existence checks on it can see
    // them.
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

// Draws the base icon and its badges into a pixmap of the asked size.
class OverlayIconEngine : public QIconEngine {
public:
    OverlayIconEngine(QIcon base, QList<IconBadge> badges, bool faded)
        : base_(std::move(base)), badges_(std::move(badges)), faded_(faded)
    {
    }
    QIconEngine* clone() const override { return new OverlayIconEngine(base_, badges_, faded_); }
    // The engine paints at any requested size, so the request is its actual size.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }
    QString key() const override { return QStringLiteral("KestrovaOverlay"); }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Renders at device pixels and tags the pixmap with the ratio, so drawPixmap maps it onto
        // the logical rect sharply.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * dpr, mode, state);
        pm.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect, pm);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        if (size.isEmpty())
            return pm;
        QPainter p(&pm);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // A faded icon draws its base in Disabled mode whatever the requested mode; badges follow
        // only the requested mode.
        const QIcon::Mode baseMode = faded_ ? QIcon::Disabled : mode;
        p.drawPixmap(QRect(QPoint(0, 0), size), base_.pixmap(size, baseMode, state));
        // Badges take more than half the edge, so they read at 16 pixels,
        // each on a light backing that parts it from the picture below.
        const int edge = std::max(8, (size.width() * 5 + 7) / 8);
        p.setRenderHint(QPainter::Antialiasing);
        for (const IconBadge& b : badges_) {
            QRect r(0, 0, edge, edge);
            switch (b.corner) {
            case BadgeCorner::BottomRight: r.moveBottomRight(QPoint(size.width() - 1, size.height() - 1)); break;
            case BadgeCorner::BottomLeft: r.moveBottomLeft(QPoint(0, size.height() - 1)); break;
            case BadgeCorner::TopRight: r.moveTopRight(QPoint(size.width() - 1, 0)); break;
            }
            p.setPen(Qt::NoPen);
            // Translucent white backing, rounded at a quarter of the edge.
            p.setBrush(QColor(255, 255, 255, 220));
            p.drawRoundedRect(QRectF(r), edge / 4.0, edge / 4.0);
            // The badge picture is inset by one pixel inside its backing.
            p.drawPixmap(r.adjusted(1, 1, -1, -1),
                         b.icon.pixmap(r.size() - QSize(2, 2), mode == QIcon::Disabled ? QIcon::Disabled : QIcon::Normal));
        }
        return pm;
    }

private:
    QIcon base_;
    QList<IconBadge> badges_;
    bool faded_;
};

} // namespace

QIcon OwnIcon(const QString& name)
{
    const QString path = ownPath(name);
    // A missing drawing yields a null icon.
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

bool HasOwnIcon(const QString& name)
{
    return QFile::exists(ownPath(name));
}

QIcon ThemedIcon(const QString& themeName, const QString& ownName)
{
    chooseIconTheme();
    // The theme is consulted only for a non-empty name that it has.
    if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    return OwnIcon(ownName);
}

QIcon OverlaidIcon(const QIcon& base, const QList<IconBadge>& badges, bool faded)
{
    // With no badges and no fading the base icon is returned unchanged, without a wrapping engine.
    if (badges.isEmpty() && !faded)
        return base;
    return QIcon(new OverlayIconEngine(base, badges, faded));
}
