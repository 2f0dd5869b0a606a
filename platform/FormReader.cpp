/*
 * Builds a component tree from a textual form description. ReadComponentResource fetches the text
 * from the program's resources and hands it to ReadComponent, where Parser turns the whole of it
 * into ObjectNode records before anything is applied, so bad syntax leaves the root untouched.
 * Apply then walks those records, setting properties through the class tables and creating the
 * children. Loaded is called only once the complete tree stands.
 */
#include "FormReader.h"

#include <QFile>

namespace {

const QString InvalidStreamFormat = QStringLiteral("Invalid stream format");
// Bounds what a damaged description can make the reader do.
constexpr int MaxDepth = 32;
// Counted in bytes, before the text is decoded; exactly 1048576 still passes.
constexpr qsizetype MaxSize = 1 << 20;
// The root counts too.
constexpr size_t MaxComponents = 1000;

struct ObjectNode
{
    QString Name, ClassName;
    std::vector<std::pair<QString, TValue>> Properties;
    std::vector<ObjectNode> Children;
};

[[noreturn]] void Malformed()
{
    throw EReadError(InvalidStreamFormat);
}

// Recursive descent over FText. FPos moves forward except where PeekKeyword puts it back, and a
// departure from the grammar throws through Malformed. One instance serves one Parse, since
// neither FPos nor FObjects is reset.
class Parser
{
    size_t FObjects = 0;

public:
    explicit Parser(const QString &text) : FText(text) {}

    ObjectNode Parse()
    {
        ObjectNode root = Object(0);
        SkipSpace();
        // Only white space may follow the root's end; a second object there is an error.
        if (FPos != FText.size())
            Malformed();
        return root;
    }

private:
    const QString FText;
    qsizetype FPos = 0;

    void SkipSpace()
    {
        while (FPos < FText.size() && FText[FPos].isSpace())
            ++FPos;
    }

    bool AtIdentifierStart() const
    {
        return FPos < FText.size() && (FText[FPos].isLetter() || FText[FPos] == QLatin1Char('_'));
    }

    // An identifier; dotted (Font.Height) where a property path may stand.
    QString Identifier(bool dotted = false)
    {
        SkipSpace();
        if (!AtIdentifierStart())
            Malformed();
        const qsizetype start = FPos;
        while (FPos < FText.size()
               && (FText[FPos].isLetterOrNumber() || FText[FPos] == QLatin1Char('_')
                   || (dotted && FText[FPos] == QLatin1Char('.'))))
            ++FPos;
        const QString id = FText.mid(start, FPos - start);
        // Refuses "Font." and "Font..Height", so splitting a path at its dots gives SetProperty no
        // empty part.
        if (id.endsWith(QLatin1Char('.')) || id.contains(QStringLiteral("..")))
            Malformed();
        return id;
    }

    void Expect(QChar c)
    {
        SkipSpace();
        if (FPos >= FText.size() || FText[FPos] != c)
            Malformed();
        ++FPos;
    }

    // Leaves FPos at the start of the word, past any white space before it. The word is read
    // dotted so that a path such as End.Width is not taken for the keyword.
    bool PeekKeyword(const char *keyword)
    {
        SkipSpace();
        const qsizetype save = FPos;
        if (!AtIdentifierStart())
            return false;
        const bool match = Identifier(true).compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
        FPos = save;
        return match;
    }

    ObjectNode Object(int depth)
    {
        // Both limits are tested before the word is read, which stops the recursion at once. The
        // root has depth 0, so 33 nested levels pass and the 34th throws.
        if (depth > MaxDepth || ++FObjects > MaxComponents
            || Identifier().compare(QLatin1String("object"), Qt::CaseInsensitive) != 0)
            Malformed();
        ObjectNode node;
        node.Name = Identifier();
        Expect(QLatin1Char(':'));
        node.ClassName = Identifier();
        for (;;) {
            if (PeekKeyword("end")) {
                Identifier();
                return node;
            }
            if (PeekKeyword("object")) {
                node.Children.push_back(Object(depth + 1));
                continue;
            }
            // Whatever is neither "end" nor a nested object must be a property. When the text runs
            // out before "end", Identifier throws here, which is what ends the loop.
            QString name = Identifier(true);
            Expect(QLatin1Char('='));
            node.Properties.emplace_back(std::move(name), Value());
        }
    }

    TValue Value()
    {
        SkipSpace();
        if (FPos >= FText.size())
            Malformed();
        const QChar c = FText[FPos];
        TValue v;
        if (c == QLatin1Char('\'')) {
            v.Type = TValue::Kind::String;
            v.Text = QuotedString();
        } else if (c == QLatin1Char('-') || c.isDigit()) {
            v.Type = TValue::Kind::Integer;
            v.Integer = Integer();
        } else if (c == QLatin1Char('[')) {
            v.Type = TValue::Kind::Set;
            ++FPos;
            SkipSpace();
            // The empty set needs its own way out, because the loop below demands an identifier
            // after the bracket and after each comma.
            if (FPos < FText.size() && FText[FPos] == QLatin1Char(']')) {
                ++FPos;
                return v;
            }
            do {
                v.Items << Identifier();
                SkipSpace();
            } while (FPos < FText.size() && FText[FPos++] == QLatin1Char(','));
            // The loop has already consumed the character that stopped it: "[fsBold]" stops on the
            // bracket and passes, "[fsBold fsItalic]" stops on the second f and throws. If the
            // text ran out instead, the last character read is no bracket either.
            if (FText[FPos - 1] != QLatin1Char(']'))
                Malformed();
        } else {
            v.Type = TValue::Kind::Identifier;
            v.Text = Identifier();
        }
        return v;
    }

    QString QuotedString()
    {
        QString s;
        ++FPos;
        for (;;) {
            if (FPos >= FText.size() || FText[FPos] == QLatin1Char('\n'))
                Malformed();
            if (FText[FPos] == QLatin1Char('\'')) {
                // A doubled quote stands for one quote and does not end the string: 'It''s' gives
                // It's.
                if (FPos + 1 < FText.size() && FText[FPos + 1] == QLatin1Char('\'')) {
                    s += QLatin1Char('\'');
                    FPos += 2;
                    continue;
                }
                ++FPos;
                return s;
            }
            s += FText[FPos++];
        }
    }

    qint64 Integer()
    {
        const qsizetype start = FPos;
        if (FText[FPos] == QLatin1Char('-'))
            ++FPos;
        while (FPos < FText.size() && FText[FPos].isDigit())
            ++FPos;
        bool ok = false;
        const qint64 value = FText.mid(start, FPos - start).toLongLong(&ok);
        // The conversion fails on a lone minus and on a number beyond 64 bits. A letter or
        // underscore right after the digits, as in 12px, is refused as well.
        if (!ok || AtIdentifierStart())
            Malformed();
        return value;
    }
};

void SetProperty(TComponent *component, const QString &path, const TValue &value, TComponent *root)
{
    const auto missing = [&path] { return EReadError(QStringLiteral("Property %1 does not exist").arg(path)); };
    // Font.Height: every part but the last names an object property.
    TObject *target = component;
    const QStringList parts = path.split(QLatin1Char('.'));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const TPropertyInfo *object = target->ClassInfo().FindProperty(parts[i]);
        if (object == nullptr || !object->Object)
            throw missing();
        target = object->Object(target);
    }
    const TPropertyInfo *property = target->ClassInfo().FindProperty(parts.back());
    if (property == nullptr)
        throw missing();
    try {
        // Thrown inside the try on purpose: a property without a setter is then reported with
        // component and path, just like a value the setter refuses.
        if (!property->Set)
            throw EPropertyValue();
        property->Set(target, value, root);
    } catch (const EPropertyValue &e) {
        throw EReadError(QStringLiteral("Error reading %1%2%3: %4")
                             .arg(component->Name(), QStringLiteral("."), path, e.Message()));
    }
}

const TClassInfo &FindClass(const TComponent *root, const QString &name)
{
    // Classes known through the root's own fields take precedence over registered ones. One that
    // has no Create cannot be instantiated and counts as not found.
    const TClassInfo *info = root->ClassInfo().FindFieldClass(name);
    if (info == nullptr)
        info = FindRegisteredClass(name);
    if (info == nullptr || !info->Create)
        throw EClassNotFound(QStringLiteral("Class %1 not found").arg(name));
    return *info;
}

// Applies a node to its component, creating the children inside it; collects every component
// read so that each is told once reading is complete.
void Apply(const ObjectNode &node, TComponent *component, TComponent *root, std::vector<TComponent *> &read)
{
    // A component's own properties are set before its children are created inside it.
    for (const auto &[path, value] : node.Properties)
        SetProperty(component, path, value, root);
    for (const ObjectNode &childNode : node.Children) {
        const TClassInfo &info = FindClass(root, childNode.ClassName);
        TComponent *child = info.Create(root, component);
        child->SetName(childNode.Name);
        // The root's field of the same name is pointed at the child only if the child's class is,
        // or descends from, the class the field declares.
        if (const TFieldInfo *field = root->ClassInfo().FindField(childNode.Name);
            field != nullptr && info.InheritsFrom(*field->FieldClass))
            field->Assign(root, child);
        Apply(childNode, child, root, read);
    }
    // Added after its children, so Loaded reaches the innermost components first and the root
    // last.
    read.push_back(component);
}

} // namespace

void ReadComponent(TComponent *root, const QByteArray &description)
{
    if (description.size() > MaxSize)
        Malformed();
    const ObjectNode node = Parser(QString::fromUtf8(description)).Parse();
    // The description must be for this very class, letter case aside; checked before the root is
    // renamed or changed.
    if (node.ClassName.compare(root->ClassInfo().Name, Qt::CaseInsensitive) != 0)
        Malformed();
    root->SetName(node.Name);
    std::vector<TComponent *> read;
    Apply(node, root, root, read);
    for (TComponent *c : read)
        c->Loaded();
}

void ReadComponentResource(TComponent *root)
{
    const QString className = root->ClassInfo().Name;
    // The resource name is the class name in capitals, so TMainForm is looked up as
    // :/forms/TMAINFORM.
    QFile resource(QStringLiteral(":/forms/") + className.toUpper());
    if (!resource.open(QIODevice::ReadOnly))
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(className));
    ReadComponent(root, resource.readAll());
}
