#pragma once
// Leaves of the phrase tree: phrases (plain, rich text, HTML with images,
// picture, embedded document), variables (counters), separators and
// TextExpander snippets.

#include "store/DataNode.h"

#include <QByteArray>
#include <QImage>

class TextNode : public TriggerNode {
public:
    TextNode(NodeTypeId dataType, PhraseRoot* pMain, FileNode* pFile,
                     DataNode* pData, const QString& nDesc, const QString& nOwner);

    PasteMethod PasteType() const { return fPasteType; }
    void SetPasteType(PasteMethod Value);
    // Left + Text + Right, with the text additions of all ancestor folders.
    QString AddFolderTexts(const QString& Text) const;

    virtual QString AsText() = 0;
    void Assign(DataNode* Data) override;

protected:
    PasteMethod fPasteType = 0;
};

class Phrase : public TextNode {
public:
    Phrase(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
               const QString& nDesc, const QString& nOwner);
    ~Phrase() override;

    QString PlainText(bool AddText = false) const { return GetPlainText(AddText); }
    QString GetPlainText(bool AddText) const;
    QString RichText() const { return fRichText.isEmpty() ? fPlainText : fRichText; }
    const QString& StoredRichText() const { return fRichText; }
    QString HTMLText() const { return GetHTMLText(); }
    const QString& StoredHTMLText() const { return Media().HTMLText; }
    bool Metafile() const;
    bool HasOLE() const;
    bool IsRichPhrase() const;
    const QByteArray& GraphicStream() const { return Media().Graphic; }
    const QByteArray& OLEStream() const { return Media().OLE; }
    const QString& GraphicExt() const { return Media().GraphicExt; }
    const QString& GraphicFile() const { return Media().GraphicFile; }
    const QString& OLEFile() const { return Media().OLEFile; }
    const QString& ImageFileName() const { return Media().ImageFileName; }
    PhraseViewMode ViewMode() const { return GetViewMode(); }
    PhraseViewMode StoredViewMode() const { return fViewMode; }
    PhraseViewMode GetViewMode() const;
    void SetViewMode(PhraseViewMode Value);

    // Replace the whole content. A null picture / document means none.
    void SetData(const QString& PlainData, const QString& RichData, const QString& HTMLData,
                 const QImage* MetaData, const QByteArray* OLEData, const QString& Ext,
                 const QString& ImageFile, const QString& OLEFile);
    void SetDataStream(const QString& PlainData, const QString& RichData,
                       const QString& HTMLData, const QByteArray* MetaData,
                       const QByteArray* OLEData, const QString& Ext, const QString& ImageFile,
                       const QString& OLEFile);

    // Picture object from the stream by extension (.bmp .wmf .emf .jpg .jpeg).
    bool GetGraphic(QImage& AGraphic) const;
    bool CreateGraphic(QImage& G) const;
    QString FindURL(int& URLType) const { URLType = 0; return QString(); }

    // --- HTML images, pictures and documents as container members
    QString GetHTMLText() const;
    void CollectHTMLImages(QString& HTML);
    QString StoreHTMLImage(const QString& FileName);
    void LoadGraphic();
    void LoadOLE();
    void LoadHTMLImages();
    void SaveGraphic();
    void SaveOLE();
    void SaveHTMLImages();
    static QString NewContentName();

    void UpdatePasteType();
    void UpdateIconIndex();
    void UpdateViewMode();

    QString AsText() override { return GetPlainText(true); }
    QString GetPopupHint(store::IPopupItem* Item) override;
    QString GenXMLNode(bool IncludePermissions,
                       XMLTextMode mode = XMLTextMode::Base64) override;
    void OnDataTag(const QString& TagName, const QString& TagText) override;
    void SaveToStream(QIODevice* AStream, bool CheckPermissions) override;
    void Assign(DataNode* Data) override;

    QStringList HTMLFiles;
    // The member names the last load or save of the container used.
    const QString& OldGraficFile() const { return Media().OldGraficFile; }
    const QString& OldOleFile() const { return Media().OldOleFile; }
    const QStringList& OldHTMLFiles() const { return Media().OldHTMLFiles; }
    bool Compressed = false;
    bool PlainTagFound = false;

private:
    QString DecodeContent(const QString& TagText) const;
    QString DecodeName(const QString& TagText) const;
    bool ContentEmptyForDescription() const;
    // A formatted text that is the phrase's own plain text, not RTF (what
    // taking over another version once wrote), is dropped: the phrase is
    // the plain phrase it was.
    void DropPlainTextAsFormatted();

    // HTML, picture and document: held beside the phrase, made when one of
    // them is first written, so a text phrase pays one pointer for them.
    struct MediaContent {
        QString HTMLText;
        QByteArray Graphic;
        QString GraphicExt;
        QByteArray OLE;
        QString GraphicFile;
        QString OLEFile;
        QString ImageFileName;
        QString OldGraficFile, OldOleFile;
        QStringList OldHTMLFiles;
    };
    // For reading: the phrase's record, or one shared empty record.
    const MediaContent& Media() const;
    // For writing: the phrase's record, made on first use.
    MediaContent& EditMedia();
    // Sets the picture, or clears it when `Data` is empty.
    void SetGraphicData(const QByteArray& Data, const QString& Ext, const QString& ImageFile);
    // Sets the document, or clears it when `Data` is empty.
    void SetOLEData(const QByteArray& Data);

    PhraseViewMode fViewMode = 1;
    QString fPlainText;
    QString fRichText;
    std::unique_ptr<MediaContent> fMedia;
};

class Variable : public TextNode {
public:
    Variable(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
                 const QString& nDesc, const QString& nOwner);

    qint32 Value() const { return fValue; }
    void SetValue(qint32 v);
    qint32 Increment() const { return fIncrement; }
    void SetIncrement(qint32 v);
    // Value += Increment; at the 32-bit limits the counter wraps around and
    // the wrap is logged.
    void UpdateValue();

    QString AsText() override;
    QString GetPopupHint(store::IPopupItem*) override { return QString::number(fValue); }
    QString GenXMLNode(bool IncludePermissions,
                       XMLTextMode mode = XMLTextMode::Base64) override;
    void OnDataTag(const QString& TagName, const QString& TagText) override;
    void SaveToStream(QIODevice* AStream, bool CheckPermissions) override;
    void Assign(DataNode* Data) override;

private:
    qint32 fValue = 0;
    qint32 fIncrement = 1;
};

class Separator : public DataNode {
public:
    Separator(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
                  const QString& nDesc, const QString& nOwner);

    QString GetPopupHint(store::IPopupItem*) override { return QString(); }
    void UpdateTreeNode() override {}
    void UpdateFloat() override {}
    void UpdatePopupItem(store::IPopupItem* AItem) override;
    void OnDataTag(const QString& TagName, const QString& TagText) override;
    store::IPopupItem* GenMenuItem() override;
    QString GenXMLNode(bool IncludePermissions,
                       XMLTextMode mode = XMLTextMode::Base64) override;
    void SaveToStream(QIODevice* AStream, bool CheckPermissions) override;
};

class Snippet : public TextNode {
public:
    Snippet(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
            const QString& nDesc, const QString& nOwner);
    ~Snippet() override;

    QString GetUUID() override;
    void SetUUID(const QString& Value) override;
    void ResetID(FileNode* ParentFile) override;
    void SetData(const QString& APlain, const QString& ARich);
    const QString& PlainText() const { return fPlain; }
    const QString& RichText() const { return fRTF; }
    const QString& ExtraXML() const { return fExtraXML; }
    void SetExtraXML(const QString& v) { fExtraXML = v; }
    bool AutoCase() const { return fAutoCase; }
    void SetAutoCase(bool Value);
    PhraseViewMode ViewMode() const { return fViewMode; }
    void SetViewMode(PhraseViewMode Value);
    bool Supported() const { return fSupported; }
    void SetSupported(bool v) { fSupported = v; }
    void UpdateIconIndex();

    QString AsText() override { return fPlain; }
    QString GetPopupHint(store::IPopupItem*) override { return QString(); }
    QString GenXMLNode(bool IncludePermissions,
                       XMLTextMode mode = XMLTextMode::Base64) override;
    void SaveToStream(QIODevice* AStream, bool CheckPermissions) override;
    void Assign(DataNode* Data) override;

private:
    QString fUUID;
    QString fPlain;
    QString fRTF;
    QString fExtraXML;
    bool fAutoCase = false;
    PhraseViewMode fViewMode = 0;
    bool fSupported = true;
};
