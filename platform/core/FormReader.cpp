// Reads stored form descriptions: the components they hold, their properties and event bindings.
#include "FormReader.h"

#include <QFile>

namespace {

const QString InvalidStreamFormat = QStringLiteral("Invalid stream format");
// Bounds what a damaged description can make the reader do.
constexpr int MaxDepth = 32;
constexpr qsizetype MaxSize = 1 << 20;
constexpr size_t MaxComponents = 1000;

struct PropertyNode
{
    QString Path;
    TValue Value;
    TTextPosition PathAt, ValueAt;
};

struct ObjectNode
{
    QString Name, ClassName;
    TTextPosition ClassAt;
    std::vector<PropertyNode> Properties;
    std::vector<ObjectNode> Children;
};

[[noreturn]] void Malformed(TTextPosition at)
{
    throw EReadError(InvalidStreamFormat, at);
}

// Turns the text into a tree of nodes; a fault is reported at the start of the token that is
// wrong, or where a missing one should have stood.
class Parser
{
public:
    explicit Parser(const QString &text) : FText(text) {}

    // The root object, with nothing but space after it.
    ObjectNode ReadDescription()
    {
        ObjectNode root = ReadObject(0);
        SkipSpace();
        if (FPos != FText.size())
            Malformed(Position());
        return root;
    }

private:
    const QString FText;
    qsizetype FPos = 0;
    int FLine = 1;
    qsizetype FLineStart = 0;
    size_t FObjects = 0;

    TTextPosition Position() const { return {FLine, static_cast<int>(FPos - FLineStart + 1)}; }

    // Line feeds can stand only in space: strings end at one, and no other token holds one.
    void SkipSpace()
    {
        for (; FPos < FText.size() && FText[FPos].isSpace(); ++FPos) {
            if (FText[FPos] == QLatin1Char('\n')) {
                ++FLine;
                FLineStart = FPos + 1;
            }
        }
    }

    bool At(QChar c) const { return FPos < FText.size() && FText[FPos] == c; }

    bool AtIdentifierStart() const
    {
        return FPos < FText.size() && (FText[FPos].isLetter() || FText[FPos] == QLatin1Char('_'));
    }

    // Letters, digits and underscores from here on; how many there were.
    qsizetype SkipNameCharacters()
    {
        const qsizetype start = FPos;
        while (FPos < FText.size() && (FText[FPos].isLetterOrNumber() || FText[FPos] == QLatin1Char('_')))
            ++FPos;
        return FPos - start;
    }

    QString ReadIdentifier()
    {
        SkipSpace();
        if (!AtIdentifierStart())
            Malformed(Position());
        const qsizetype start = FPos;
        SkipNameCharacters();
        return FText.mid(start, FPos - start);
    }

    // An identifier, then any number of dotted parts naming properties of objects (Font.Height).
    QString ReadPropertyPath()
    {
        SkipSpace();
        const TTextPosition at = Position();
        const qsizetype start = FPos;
        ReadIdentifier();
        while (At(QLatin1Char('.'))) {
            ++FPos;
            if (SkipNameCharacters() == 0)
                Malformed(at);
        }
        return FText.mid(start, FPos - start);
    }

    void Expect(QChar c)
    {
        SkipSpace();
        if (!At(c))
            Malformed(Position());
        ++FPos;
    }

    // Looks at the next word without reading it. The word is read as a whole property path, so
    // that a path whose first part is a keyword (End.Width) is not taken for the keyword.
    bool NextIsKeyword(const char *keyword)
    {
        SkipSpace();
        if (!AtIdentifierStart())
            return false;
        const qsizetype save = FPos;
        const bool match = ReadPropertyPath().compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
        FPos = save;
        return match;
    }

    ObjectNode ReadObject(int depth)
    {
        SkipSpace();
        const TTextPosition at = Position();
        if (depth > MaxDepth || ++FObjects > MaxComponents
            || ReadIdentifier().compare(QLatin1String("object"), Qt::CaseInsensitive) != 0)
            Malformed(at);
        ObjectNode node;
        node.Name = ReadIdentifier();
        Expect(QLatin1Char(':'));
        SkipSpace();
        node.ClassAt = Position();
        node.ClassName = ReadIdentifier();
        for (;;) {
            if (NextIsKeyword("end")) {
                ReadIdentifier();
                return node;
            }
            if (NextIsKeyword("object")) {
                node.Children.push_back(ReadObject(depth + 1));
                continue;
            }
            node.Properties.push_back(ReadProperty());
        }
    }

    PropertyNode ReadProperty()
    {
        PropertyNode property;
        SkipSpace();
        property.PathAt = Position();
        property.Path = ReadPropertyPath();
        Expect(QLatin1Char('='));
        SkipSpace();
        property.ValueAt = Position();
        property.Value = ReadValue();
        return property;
    }

    TValue ReadValue()
    {
        SkipSpace();
        if (FPos >= FText.size())
            Malformed(Position());
        const QChar c = FText[FPos];
        TValue v;
        if (c == QLatin1Char('\'')) {
            v.Type = TValue::Kind::String;
            v.Text = ReadString();
        } else if (c == QLatin1Char('-') || c.isDigit()) {
            v.Type = TValue::Kind::Integer;
            v.Integer = ReadInteger();
        } else if (c == QLatin1Char('[')) {
            v.Type = TValue::Kind::Set;
            v.Items = ReadSet();
        } else {
            v.Type = TValue::Kind::Identifier;
            v.Text = ReadIdentifier();
        }
        return v;
    }

    // [] or [a, b, c]: identifiers apart by commas.
    QStringList ReadSet()
    {
        QStringList items;
        Expect(QLatin1Char('['));
        SkipSpace();
        if (At(QLatin1Char(']'))) {
            ++FPos;
            return items;
        }
        for (;;) {
            items << ReadIdentifier();
            SkipSpace();
            if (At(QLatin1Char(']'))) {
                ++FPos;
                return items;
            }
            if (!At(QLatin1Char(',')))
                Malformed(Position());
            ++FPos;
        }
    }

    // 'text', with '' for a quote, on one line.
    QString ReadString()
    {
        const TTextPosition at = Position();
        QString s;
        ++FPos;
        for (;;) {
            if (FPos >= FText.size() || FText[FPos] == QLatin1Char('\n'))
                Malformed(at);
            if (FText[FPos] == QLatin1Char('\'')) {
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

    // A decimal integer that fits 64 bits, not run together with a word (12px).
    qint64 ReadInteger()
    {
        const TTextPosition at = Position();
        const qsizetype start = FPos;
        if (At(QLatin1Char('-')))
            ++FPos;
        while (FPos < FText.size() && FText[FPos].isDigit())
            ++FPos;
        bool ok = false;
        const qint64 value = FText.mid(start, FPos - start).toLongLong(&ok);
        if (!ok || AtIdentifierStart())
            Malformed(at);
        return value;
    }
};

void SetProperty(TComponent *component, const PropertyNode &node, TComponent *root)
{
    const QString &path = node.Path;
    const auto missing = [&node] {
        return EReadError(QStringLiteral("Property %1 does not exist").arg(node.Path), node.PathAt);
    };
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
        if (!property->Set)
            throw EPropertyValue();
        property->Set(target, node.Value, root);
    } catch (const EPropertyValue &e) {
        // The owner's name and the property's path are joined by a full stop given as an
        // argument of its own: the format is the message's one written form, which the tests and
        // the fuzzer pin, and the joining is apart from it. An owner without a name still gives
        // the full stop.
        throw EReadError(
            QStringLiteral("Error reading %1%2%3: %4").arg(component->Name(), QStringLiteral("."), path, e.Message()),
            node.ValueAt);
    }
}

const TClassInfo &FindClass(const TComponent *root, const ObjectNode &node)
{
    const TClassInfo *info = root->ClassInfo().FindFieldClass(node.ClassName);
    if (info == nullptr || !info->Create)
        throw EClassNotFound(QStringLiteral("Class %1 not found").arg(node.ClassName), node.ClassAt);
    return *info;
}

// Applies a node to its component, creating the children inside it; collects every component
// read so that each is told once reading is complete.
void Apply(const ObjectNode &node, TComponent *component, TComponent *root, std::vector<TComponent *> &read)
{
    for (const PropertyNode &property : node.Properties)
        SetProperty(component, property, root);
    for (const ObjectNode &childNode : node.Children) {
        const TClassInfo &info = FindClass(root, childNode);
        TComponent *child = info.Create(root, component);
        child->SetName(childNode.Name);
        if (const TFieldInfo *field = root->ClassInfo().FindField(childNode.Name);
            field != nullptr && info.InheritsFrom(*field->FieldClass))
            field->Assign(root, child);
        Apply(childNode, child, root, read);
    }
    read.push_back(component);
}

} // namespace

void ReadComponent(TComponent *root, const QByteArray &description)
{
    if (description.size() > MaxSize)
        Malformed({});
    const ObjectNode node = Parser(QString::fromUtf8(description)).ReadDescription();
    if (node.ClassName.compare(root->ClassInfo().Name, Qt::CaseInsensitive) != 0)
        Malformed(node.ClassAt);
    root->SetName(node.Name);
    std::vector<TComponent *> read;
    Apply(node, root, root, read);
    for (TComponent *c : read)
        c->Loaded();
}

void ReadComponentResource(TComponent *root)
{
    const QString className = root->ClassInfo().Name;
    QFile resource(QStringLiteral(":/forms/") + className.toUpper());
    if (!resource.open(QIODevice::ReadOnly))
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(className));
    ReadComponent(root, resource.readAll());
}
