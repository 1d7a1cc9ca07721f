/// <reference path="../Controls/Container.ts" />
/// <reference path="../Controls/Label.ts" />
/// <reference path="../Controls/StatusLine.ts" />
/// <reference path="Licences.ts" />
namespace Marrowlume {
    // The program's name and version, and the licences of the libraries it includes.
    export class About extends Container {
        readonly statusLine = new StatusLine();

        constructor(versionText: string) {
            super();
            this.setMargin("0 20px");
            this.appendChild(this.statusLine);
            const name = new Label("div");
            name.setText("Marrowlume");
            name.setFontSize("30px");
            this.appendChild(name);
            const version = new Label("div");
            version.setText("Version " + versionText);
            this.appendChild(version);

            const notices = new Container();
            notices.setMargin("40px 0 0 0");
            for (const licence of licences) {
                const notice = new Label("div");
                notice.setText(licence.notice);
                notice.setMargin("20px 0 10px 0");
                notices.appendChild(notice);
                const text = new Label("pre");
                text.setText(licence.text);
                text.setFontSize("12px");
                text.getElement().style.whiteSpace = "pre-wrap";
                notices.appendChild(text);
            }
            this.appendChild(notices);
        }
    }
}
